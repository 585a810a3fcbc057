<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CamerasCommand</name>
    <message>
        <location filename="../cli/cameras_command.cpp" line="39"/>
        <source>No camera found.</source>
        <translation>Keine Kamera gefunden.</translation>
    </message>
</context>
<context>
    <name>ClipView</name>
    <message>
        <location filename="../library/ClipView.qml" line="25"/>
        <source>Recording</source>
        <translation>Aufnahme</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="75"/>
        <source>This recording can’t be played.</source>
        <translation>Diese Aufnahme kann nicht abgespielt werden.</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="103"/>
        <source>Share or save to Files</source>
        <translation>Teilen oder sichern</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="113"/>
        <location filename="../library/ClipView.qml" line="177"/>
        <source>Delete recording</source>
        <translation>Aufnahme löschen</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="124"/>
        <location filename="../library/ClipView.qml" line="140"/>
        <source>Save a copy…</source>
        <translation>Kopie sichern…</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="129"/>
        <source>Open with…</source>
        <translation>Öffnen mit…</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="132"/>
        <source>Couldn’t open the recording</source>
        <translation>Die Aufnahme konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="142"/>
        <source>Save</source>
        <translation>Sichern</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="150"/>
        <location filename="../library/ClipView.qml" line="163"/>
        <source>Couldn’t save a copy</source>
        <translation>Die Kopie konnte nicht gesichert werden</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="170"/>
        <source>Delete this recording?</source>
        <translation>Diese Aufnahme löschen?</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="186"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="195"/>
        <source>Couldn’t delete the recording</source>
        <translation>Die Aufnahme konnte nicht gelöscht werden</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="201"/>
        <location filename="../library/ClipView.qml" line="215"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>EmptyRecordings</name>
    <message>
        <location filename="../library/EmptyRecordings.qml" line="31"/>
        <source>No recordings</source>
        <translation>Keine Aufnahmen</translation>
    </message>
</context>
<context>
    <name>MainScreen</name>
    <message>
        <location filename="../app/MainScreen.qml" line="112"/>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
    <message>
        <location filename="../app/MainScreen.qml" line="125"/>
        <source>Privacy &amp; Support</source>
        <translation>Datenschutz &amp; Support</translation>
    </message>
    <message>
        <location filename="../app/MainScreen.qml" line="178"/>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <location filename="../app/MainWindow.qml" line="27"/>
        <source>Velvane</source>
        <translation>Velvane</translation>
    </message>
</context>
<context>
    <name>OptionsPage</name>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="15"/>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="36"/>
        <source>While recording</source>
        <translation>Während der Aufnahme</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="48"/>
        <source>Dim the screen while recording</source>
        <translation>Bildschirm während der Aufnahme abdunkeln</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="60"/>
        <source>While the recording screen is black, its backlight is turned down as far as it goes; it comes back when Stop shows and when the recording ends. The phone stays awake while recording: the power key turns the screen off and the recording goes on.</source>
        <translation>Solange der Aufnahmebildschirm schwarz ist, wird seine Hintergrundbeleuchtung so weit wie möglich heruntergeregelt; sie kehrt zurück, sobald Stopp erscheint und wenn die Aufnahme endet. Das Telefon bleibt während der Aufnahme wach: Die Ein-/Aus-Taste schaltet den Bildschirm aus, und die Aufnahme läuft weiter.</translation>
    </message>
</context>
<context>
    <name>PlaybackControls</name>
    <message>
        <location filename="../library/PlaybackControls.qml" line="23"/>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <location filename="../library/PlaybackControls.qml" line="23"/>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <location filename="../library/PlaybackControls.qml" line="33"/>
        <source>Elapsed time</source>
        <translation>Verstrichene Zeit</translation>
    </message>
    <message>
        <location filename="../library/PlaybackControls.qml" line="45"/>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <location filename="../library/PlaybackControls.qml" line="78"/>
        <source>Total time</source>
        <translation>Gesamtdauer</translation>
    </message>
</context>
<context>
    <name>PrivacySupport</name>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="40"/>
        <source>Privacy &amp; Support</source>
        <translation>Datenschutz &amp; Support</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="59"/>
        <source>Privacy Policy</source>
        <translation>Datenschutzerklärung</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="76"/>
        <source>Read full policy</source>
        <translation>Vollständige Erklärung lesen</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="83"/>
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="108"/>
        <source>Support website</source>
        <translation>Support-Website</translation>
    </message>
</context>
<context>
    <name>RecorderState</name>
    <message>
        <location filename="../../state/recorder_state.cpp" line="21"/>
        <source>Recovered a recording that was interrupted.</source>
        <translation>Eine unterbrochene Aufnahme wurde wiederhergestellt.</translation>
    </message>
</context>
<context>
    <name>RecordingIssueAlert</name>
    <message>
        <location filename="../recorder/RecordingIssueAlert.qml" line="14"/>
        <source>Recording issue</source>
        <translation>Problem bei der Aufnahme</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingIssueAlert.qml" line="27"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>RecordingScreen</name>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="28"/>
        <source>Hide Stop</source>
        <translation>Stopp ausblenden</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="28"/>
        <source>Show Stop</source>
        <translation>Stopp einblenden</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="55"/>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="78"/>
        <source>Saving recording</source>
        <translation>Aufnahme wird gespeichert</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="78"/>
        <source>Recording</source>
        <translation>Aufnahme läuft</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="84"/>
        <source>SAVING</source>
        <translation>SPEICHERN</translation>
    </message>
</context>
<context>
    <name>RecordingsList</name>
    <message>
        <location filename="../library/RecordingsList.qml" line="18"/>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
</context>
<context>
    <name>SaveCopyDialog</name>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="38"/>
        <source>Save a copy…</source>
        <translation>Kopie sichern…</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="95"/>
        <location filename="../library/SaveCopyDialog.qml" line="109"/>
        <source>File name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="137"/>
        <source>Enclosing folder</source>
        <translation>Übergeordneter Ordner</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="203"/>
        <source>A file of this name is there already. Saving replaces it.</source>
        <translation>Eine Datei dieses Namens gibt es schon. Beim Sichern wird sie ersetzt.</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="211"/>
        <source>Save</source>
        <translation>Sichern</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="218"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>SettingsCard</name>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="50"/>
        <source>Camera</source>
        <translation>Kamera</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="51"/>
        <location filename="../recorder/SettingsCard.qml" line="52"/>
        <source>Front</source>
        <translation>Vorne</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="51"/>
        <location filename="../recorder/SettingsCard.qml" line="52"/>
        <source>Rear</source>
        <translation>Hinten</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="61"/>
        <source>Resolution</source>
        <translation>Auflösung</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="71"/>
        <source>Frame rate</source>
        <translation>Bildrate</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="72"/>
        <source>%1 fps</source>
        <translation>%1 fps</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="81"/>
        <source>Microphone</source>
        <translation>Mikrofon</translation>
    </message>
</context>
<context>
    <name>SetupScreen</name>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="39"/>
        <source>Velvane</source>
        <translation>Velvane</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="49"/>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="81"/>
        <source>Starting…</source>
        <translation>Wird gestartet…</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="81"/>
        <source>Record</source>
        <translation>Aufnehmen</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="92"/>
        <source>Double-tap the recording screen to show or hide Stop.</source>
        <translation>Tippe zweimal auf den Aufnahmebildschirm, um Stopp ein- oder auszublenden.</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="114"/>
        <source>Privacy &amp; Support</source>
        <translation>Datenschutz &amp; Support</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="50"/>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
</context>
<context>
    <name>Sheet</name>
    <message>
        <location filename="../style/Sheet.qml" line="38"/>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <location filename="../style/Sheet.qml" line="113"/>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
</context>
</TS>
