<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>RecorderView</name>
    <message>
        <location filename="../qml/RecorderView.qml" line="104"/>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
    <message>
        <location filename="../qml/RecorderView.qml" line="117"/>
        <source>Privacy &amp; Support</source>
        <translation>Datenschutz &amp; Support</translation>
    </message>
</context>
<context>
    <name>RecordingIssueAlert</name>
    <message>
        <location filename="../qml/RecordingIssueAlert.qml" line="32"/>
        <location filename="../qml/RecordingIssueAlert.qml" line="54"/>
        <source>Recording issue</source>
        <translation>Problem bei der Aufnahme</translation>
    </message>
    <message>
        <location filename="../qml/RecordingIssueAlert.qml" line="87"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>RecordingScreen</name>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="27"/>
        <source>Hide Stop</source>
        <translation>Stopp ausblenden</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="27"/>
        <source>Show Stop</source>
        <translation>Stopp einblenden</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="50"/>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="72"/>
        <source>Saving recording</source>
        <translation>Aufnahme wird gespeichert</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="72"/>
        <source>Recording</source>
        <translation>Aufnahme läuft</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="78"/>
        <source>SAVING</source>
        <translation>SPEICHERN</translation>
    </message>
</context>
<context>
    <name>SettingsCard</name>
    <message>
        <location filename="../qml/SettingsCard.qml" line="49"/>
        <source>Camera</source>
        <translation>Kamera</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="50"/>
        <location filename="../qml/SettingsCard.qml" line="51"/>
        <source>Front</source>
        <translation>Vorne</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="50"/>
        <location filename="../qml/SettingsCard.qml" line="51"/>
        <source>Rear</source>
        <translation>Hinten</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="60"/>
        <source>Resolution</source>
        <translation>Auflösung</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="70"/>
        <source>Frame rate</source>
        <translation>Bildrate</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="71"/>
        <source>%1 fps</source>
        <translation>%1 fps</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="80"/>
        <source>Microphone</source>
        <translation>Mikrofon</translation>
    </message>
</context>
<context>
    <name>SetupScreen</name>
    <message>
        <location filename="../qml/SetupScreen.qml" line="38"/>
        <source>Velvane</source>
        <translation>Velvane</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="50"/>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="82"/>
        <source>Starting…</source>
        <translation>Wird gestartet…</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="82"/>
        <source>Record</source>
        <translation>Aufnehmen</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="92"/>
        <source>Double-tap the recording screen to show or hide Stop.</source>
        <translation>Tippe zweimal auf den Aufnahmebildschirm, um Stopp ein- oder auszublenden.</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="114"/>
        <source>Privacy &amp; Support</source>
        <translation>Datenschutz &amp; Support</translation>
    </message>
</context>
<context>
    <name>Sheet</name>
    <message>
        <location filename="../qml/Sheet.qml" line="37"/>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <location filename="../qml/Sheet.qml" line="113"/>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
</context>
<context>
    <name>VelvaneApp</name>
    <message>
        <location filename="../qml/VelvaneApp.qml" line="23"/>
        <source>Velvane</source>
        <translation>Velvane</translation>
    </message>
</context>
</TS>
