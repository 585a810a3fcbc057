<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CamerasCommand</name>
    <message>
        <location filename="../cli/cameras_command.cpp" line="41"/>
        <source>No camera found.</source>
        <translation>Keine Kamera gefunden.</translation>
    </message>
</context>
<context>
    <name>ClipController</name>
    <message>
        <location filename="../library/clip_controller.cpp" line="24"/>
        <source>The folder is no longer there.</source>
        <translation>Den Ordner gibt es nicht mehr.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="25"/>
        <source>There isn’t enough space for it.</source>
        <translation>Dafür ist nicht genug Platz.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="27"/>
        <source>Velvane isn’t allowed to save in this folder.</source>
        <translation>Velvane darf in diesem Ordner nichts sichern.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="29"/>
        <location filename="../library/clip_controller.cpp" line="43"/>
        <source>The copy couldn’t be written.</source>
        <translation>Die Kopie konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="42"/>
        <source>The recording is no longer there.</source>
        <translation>Die Aufnahme gibt es nicht mehr.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="46"/>
        <source>That is the recording itself.</source>
        <translation>Das ist die Aufnahme selbst.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="48"/>
        <source>A folder of this name is there already.</source>
        <translation>Einen Ordner dieses Namens gibt es schon.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="51"/>
        <location filename="../library/clip_controller.cpp" line="61"/>
        <source>The recording couldn’t be read.</source>
        <translation>Die Aufnahme konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="83"/>
        <source>A file name can’t contain “/”.</source>
        <translation>Ein Dateiname darf kein „/“ enthalten.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="85"/>
        <source>This name can’t be used for a file.</source>
        <translation>Dieser Name kann nicht für eine Datei verwendet werden.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="88"/>
        <source>This name is too long.</source>
        <translation>Dieser Name ist zu lang.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="110"/>
        <location filename="../library/clip_controller.cpp" line="124"/>
        <source>Velvane can save only to a folder on this computer.</source>
        <translation>Velvane kann nur in einen Ordner auf diesem Computer sichern.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="127"/>
        <source>Type a name for the copy.</source>
        <translation>Gib einen Namen für die Kopie ein.</translation>
    </message>
</context>
<context>
    <name>ClipDetails</name>
    <message>
        <location filename="../../recordings/media/details_text.cpp" line="68"/>
        <source>sound</source>
        <translation>Ton</translation>
    </message>
</context>
<context>
    <name>ClipRow</name>
    <message>
        <location filename="../library/ClipRow.qml" line="30"/>
        <source>Part %1</source>
        <translation>Teil %1</translation>
    </message>
    <message>
        <location filename="../library/ClipRow.qml" line="31"/>
        <source>%1 parts</source>
        <translation>%1 Teile</translation>
    </message>
    <message>
        <location filename="../library/ClipRow.qml" line="36"/>
        <source>with sound</source>
        <translation>mit Ton</translation>
    </message>
</context>
<context>
    <name>ClipView</name>
    <message>
        <location filename="../library/ClipView.qml" line="93"/>
        <source>This recording can’t be played.</source>
        <translation>Diese Aufnahme kann nicht abgespielt werden.</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="121"/>
        <source>Share or save to Files</source>
        <translation>Teilen oder sichern</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="142"/>
        <location filename="../library/ClipView.qml" line="232"/>
        <source>Delete recording</source>
        <translation>Aufnahme löschen</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="153"/>
        <location filename="../library/ClipView.qml" line="172"/>
        <source>Save a copy…</source>
        <translation>Kopie sichern…</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="161"/>
        <source>Open with…</source>
        <translation>Öffnen mit…</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="164"/>
        <source>Couldn’t open the recording</source>
        <translation>Die Aufnahme konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>No application can open this recording.</source>
        <translation>Keine Anwendung kann diese Aufnahme öffnen.</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="174"/>
        <source>Save</source>
        <translation>Sichern</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="180"/>
        <source>Saved a copy to %1.</source>
        <translation>Kopie gesichert unter %1.</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="183"/>
        <source>Couldn’t save a copy</source>
        <translation>Die Kopie konnte nicht gesichert werden</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="212"/>
        <source>Delete this recording?</source>
        <translation>Diese Aufnahme löschen?</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="212"/>
        <source>Delete the whole recording or this part?</source>
        <translation>Die ganze Aufnahme oder diesen Teil löschen?</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="213"/>
        <source>This is part %1 of a recording in %2 parts.</source>
        <translation>Dies ist Teil %1 einer Aufnahme in %2 Teilen.</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="223"/>
        <source>Delete whole recording</source>
        <translation>Ganze Aufnahme löschen</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="232"/>
        <source>Delete this part</source>
        <translation>Diesen Teil löschen</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="241"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="250"/>
        <source>Couldn’t delete the recording</source>
        <translation>Die Aufnahme konnte nicht gelöscht werden</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="256"/>
        <location filename="../library/ClipView.qml" line="274"/>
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
        <location filename="../app/MainScreen.qml" line="152"/>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
    <message>
        <location filename="../app/MainScreen.qml" line="165"/>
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
        <location filename="../app/MainWindow.qml" line="75"/>
        <source>Velvane</source>
        <translation>Velvane</translation>
    </message>
</context>
<context>
    <name>OptionsPage</name>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="19"/>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="20"/>
        <source>1 minute</source>
        <translation>1 Minute</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="20"/>
        <source>%1 minutes</source>
        <translation>%1 Minuten</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="24"/>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="24"/>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="27"/>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="48"/>
        <source>While recording</source>
        <translation>Während der Aufnahme</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="60"/>
        <source>Dim the screen while recording</source>
        <translation>Bildschirm während der Aufnahme abdunkeln</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="72"/>
        <source>While the recording screen is black, its backlight is turned down as far as it goes; it comes back when Stop shows and when the recording ends. The phone stays awake while recording: the power key turns the screen off and the recording goes on.</source>
        <translation>Solange der Aufnahmebildschirm schwarz ist, wird seine Hintergrundbeleuchtung so weit wie möglich heruntergeregelt; sie kehrt zurück, sobald Stopp erscheint und wenn die Aufnahme endet. Das Telefon bleibt während der Aufnahme wach: Die Ein-/Aus-Taste schaltet den Bildschirm aus, und die Aufnahme läuft weiter.</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="81"/>
        <source>Long recordings</source>
        <translation>Lange Aufnahmen</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="94"/>
        <source>Split into parts</source>
        <translation>In Teile aufteilen</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="109"/>
        <source>Keep at most</source>
        <translation>Höchstens behalten</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="124"/>
        <source>Each part is a clip of its own in the recordings list, and no picture is lost between parts. With a limit, the oldest parts of the recording under way are deleted once its parts take more than that; other recordings, the part being recorded and the newest finished part are never deleted.</source>
        <translation>Jeder Teil ist ein eigener Clip in der Aufnahmeliste, und zwischen den Teilen geht kein Bild verloren. Mit einer Grenze werden die ältesten Teile der laufenden Aufnahme gelöscht, sobald ihre Teile mehr belegen; andere Aufnahmen, der Teil, der gerade aufgenommen wird, und der neueste fertige Teil werden nie gelöscht.</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="125"/>
        <source>“Keep at most” applies only to a recording in parts: choose a part length first.</source>
        <translation>„Höchstens behalten“ gilt nur für eine Aufnahme in Teilen: Wähle zuerst eine Teillänge.</translation>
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
        <location filename="../../state/recorder_state.cpp" line="23"/>
        <source>The camera’s picture does not reach the screen.</source>
        <translation>Das Bild der Kamera erreicht den Bildschirm nicht.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="19"/>
        <source>Allow camera access in Settings to record.</source>
        <translation>Erlaube den Kamerazugriff in den Einstellungen, um aufzunehmen.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="21"/>
        <source>Recording saved.</source>
        <translation>Aufnahme gespeichert.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="70"/>
        <source>The camera couldn’t keep up with %1 fps: it delivered about %2 pictures a second. The clip shows each of them at the time it was taken.</source>
        <translation>Die Kamera kam mit %1 fps nicht mit: Sie lieferte nur etwa %2 Bilder pro Sekunde. Das Video zeigt jedes davon zu dem Zeitpunkt, an dem es aufgenommen wurde.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="38"/>
        <source>Microphone access was declined. Recording silently.</source>
        <translation>Der Mikrofonzugriff wurde abgelehnt. Die Aufnahme erfolgt ohne Ton.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="33"/>
        <source>Recovered a recording that was interrupted.</source>
        <translation>Eine unterbrochene Aufnahme wurde wiederhergestellt.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="24"/>
        <source>Recording stopped because Velvane went to the background. Saved.</source>
        <translation>Die Aufnahme wurde beendet, weil Velvane in den Hintergrund ging. Gespeichert.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="27"/>
        <source>Recording stopped because Velvane went to the background.</source>
        <translation>Die Aufnahme wurde beendet, weil Velvane in den Hintergrund ging.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="49"/>
        <source>Recording saved in 1 part.</source>
        <translation>Aufnahme in 1 Teil gespeichert.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="50"/>
        <source>Recording saved in %1 parts.</source>
        <translation>Aufnahme in %1 Teilen gespeichert.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="52"/>
        <source>The oldest part was deleted to stay within the storage limit.</source>
        <translation>Der älteste Teil wurde gelöscht, um die Speichergrenze einzuhalten.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="55"/>
        <source>The %1 oldest parts were deleted to stay within the storage limit.</source>
        <translation>Die %1 ältesten Teile wurden gelöscht, um die Speichergrenze einzuhalten.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="58"/>
        <source>1 part couldn’t be saved.</source>
        <translation>1 Teil konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="59"/>
        <source>%1 parts couldn’t be saved.</source>
        <translation>%1 Teile konnten nicht gespeichert werden.</translation>
    </message>
</context>
<context>
    <name>RecordingIssueAlert</name>
    <message>
        <location filename="../recorder/RecordingIssueAlert.qml" line="15"/>
        <source>Recording issue</source>
        <translation>Problem bei der Aufnahme</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingIssueAlert.qml" line="28"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>RecordingScreen</name>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="74"/>
        <source>Hide Stop</source>
        <translation>Stopp ausblenden</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="74"/>
        <source>Show Stop</source>
        <translation>Stopp einblenden</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="105"/>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="122"/>
        <source>Recording for %1, part %2</source>
        <translation>Aufnahme läuft seit %1, Teil %2</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="123"/>
        <source>Recording for %1</source>
        <translation>Aufnahme läuft seit %1</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="135"/>
        <source>Part %1</source>
        <translation>Teil %1</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="155"/>
        <source>Saving recording</source>
        <translation>Aufnahme wird gespeichert</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="155"/>
        <source>Recording</source>
        <translation>Aufnahme läuft</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="161"/>
        <source>SAVING</source>
        <translation>SPEICHERN</translation>
    </message>
</context>
<context>
    <name>RecordingsList</name>
    <message>
        <location filename="../library/RecordingsList.qml" line="20"/>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
</context>
<context>
    <name>SaveCopyDialog</name>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="44"/>
        <source>Save a copy…</source>
        <translation>Kopie sichern…</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="110"/>
        <location filename="../library/SaveCopyDialog.qml" line="124"/>
        <source>File name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="164"/>
        <source>Enclosing folder</source>
        <translation>Übergeordneter Ordner</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="230"/>
        <source>A file of this name is there already. Saving replaces it.</source>
        <translation>Eine Datei dieses Namens gibt es schon. Beim Sichern wird sie ersetzt.</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="238"/>
        <source>Save</source>
        <translation>Sichern</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="245"/>
        <location filename="../library/SaveCopyDialog.qml" line="269"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="254"/>
        <source>“%1” already exists. Replace it?</source>
        <translation>„%1“ gibt es schon. Ersetzen?</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="255"/>
        <source>The file in this folder is replaced by the copy.</source>
        <translation>Die Datei in diesem Ordner wird durch die Kopie ersetzt.</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="260"/>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
</context>
<context>
    <name>SettingsCard</name>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="55"/>
        <source>Camera</source>
        <translation>Kamera</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="33"/>
        <location filename="../recorder/SettingsCard.qml" line="57"/>
        <source>Front</source>
        <translation>Vorne</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="33"/>
        <location filename="../recorder/SettingsCard.qml" line="57"/>
        <source>Rear</source>
        <translation>Hinten</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="66"/>
        <source>Resolution</source>
        <translation>Auflösung</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="76"/>
        <source>Frame rate</source>
        <translation>Bildrate</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="77"/>
        <source>%1 fps</source>
        <translation>%1 fps</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="86"/>
        <source>Microphone</source>
        <translation>Mikrofon</translation>
    </message>
</context>
<context>
    <name>SetupScreen</name>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="49"/>
        <source>Velvane</source>
        <translation>Velvane</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="69"/>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="102"/>
        <source>Starting…</source>
        <translation>Wird gestartet…</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="102"/>
        <source>Record</source>
        <translation>Aufnehmen</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="123"/>
        <source>Double-tap the recording screen to show or hide Stop.</source>
        <translation>Tippe zweimal auf den Aufnahmebildschirm, um Stopp ein- oder auszublenden.</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="145"/>
        <source>Privacy &amp; Support</source>
        <translation>Datenschutz &amp; Support</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="59"/>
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
<context>
    <name>SupportLinks</name>
    <message>
        <location filename="../privacy/support_links.cpp" line="42"/>
        <source>No application can write an e-mail. Write to %1.</source>
        <translation>Keine Anwendung kann eine E-Mail schreiben. Schreiben Sie an %1.</translation>
    </message>
    <message>
        <location filename="../privacy/support_links.cpp" line="43"/>
        <source>No application can open %1.</source>
        <translation>Keine Anwendung kann %1 öffnen.</translation>
    </message>
</context>
</TS>
