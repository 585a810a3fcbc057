<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>RecorderView</name>
    <message>
        <location filename="../qml/RecorderView.qml" line="104"/>
        <source>Recordings</source>
        <translation>Enregistrements</translation>
    </message>
    <message>
        <location filename="../qml/RecorderView.qml" line="117"/>
        <source>Privacy &amp; Support</source>
        <translation>Confidentialité et assistance</translation>
    </message>
</context>
<context>
    <name>RecordingIssueAlert</name>
    <message>
        <location filename="../qml/RecordingIssueAlert.qml" line="32"/>
        <location filename="../qml/RecordingIssueAlert.qml" line="54"/>
        <source>Recording issue</source>
        <translation>Problème d’enregistrement</translation>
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
        <translation>Masquer Arrêter</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="27"/>
        <source>Show Stop</source>
        <translation>Afficher Arrêter</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="50"/>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="72"/>
        <source>Saving recording</source>
        <translation>Sauvegarde de l’enregistrement</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="72"/>
        <source>Recording</source>
        <translation>Enregistrement en cours</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="78"/>
        <source>SAVING</source>
        <translation>SAUVEGARDE</translation>
    </message>
</context>
<context>
    <name>SettingsCard</name>
    <message>
        <location filename="../qml/SettingsCard.qml" line="49"/>
        <source>Camera</source>
        <translation>Caméra</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="50"/>
        <location filename="../qml/SettingsCard.qml" line="51"/>
        <source>Front</source>
        <translation>Avant</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="50"/>
        <location filename="../qml/SettingsCard.qml" line="51"/>
        <source>Rear</source>
        <translation>Arrière</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="60"/>
        <source>Resolution</source>
        <translation>Résolution</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="70"/>
        <source>Frame rate</source>
        <translation>Fréquence d’images</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="71"/>
        <source>%1 fps</source>
        <translation>%1 i/s</translation>
    </message>
    <message>
        <location filename="../qml/SettingsCard.qml" line="80"/>
        <source>Microphone</source>
        <translation>Micro</translation>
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
        <translation>Enregistrements</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="82"/>
        <source>Starting…</source>
        <translation>Démarrage…</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="82"/>
        <source>Record</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="92"/>
        <source>Double-tap the recording screen to show or hide Stop.</source>
        <translation>Touchez deux fois l’écran d’enregistrement pour afficher ou masquer Arrêter.</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="114"/>
        <source>Privacy &amp; Support</source>
        <translation>Confidentialité et assistance</translation>
    </message>
</context>
<context>
    <name>Sheet</name>
    <message>
        <location filename="../qml/Sheet.qml" line="37"/>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <location filename="../qml/Sheet.qml" line="113"/>
        <source>Done</source>
        <translation>Terminé</translation>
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
