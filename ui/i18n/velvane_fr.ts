<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>ClipView</name>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="27"/>
        <source>Recording</source>
        <translation>Enregistrement</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="91"/>
        <source>Share or save to Files</source>
        <translation>Partager ou enregistrer dans Fichiers</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="100"/>
        <location filename="../../recordings/qml/ClipView.qml" line="148"/>
        <source>Delete recording</source>
        <translation>Supprimer l’enregistrement</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="111"/>
        <location filename="../../recordings/qml/ClipView.qml" line="127"/>
        <source>Save a copy…</source>
        <translation>Enregistrer une copie…</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="116"/>
        <source>Open with…</source>
        <translation>Ouvrir avec…</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="119"/>
        <source>Couldn’t open the recording</source>
        <translation>Impossible d’ouvrir l’enregistrement</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="129"/>
        <source>QuickTime movies (*.mov)</source>
        <translation>Films QuickTime (*.mov)</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="134"/>
        <source>Couldn’t save a copy</source>
        <translation>Impossible d’enregistrer une copie</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="141"/>
        <source>Delete this recording?</source>
        <translation>Supprimer cet enregistrement ?</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="157"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="166"/>
        <source>Couldn’t delete the recording</source>
        <translation>Impossible de supprimer l’enregistrement</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/ClipView.qml" line="172"/>
        <location filename="../../recordings/qml/ClipView.qml" line="186"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>EmptyRecordings</name>
    <message>
        <location filename="../../recordings/qml/EmptyRecordings.qml" line="33"/>
        <source>No recordings</source>
        <translation>Aucun enregistrement</translation>
    </message>
</context>
<context>
    <name>PlaybackControls</name>
    <message>
        <location filename="../../recordings/qml/PlaybackControls.qml" line="22"/>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/PlaybackControls.qml" line="22"/>
        <source>Play</source>
        <translation>Lire</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/PlaybackControls.qml" line="31"/>
        <source>Elapsed time</source>
        <translation>Temps écoulé</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/PlaybackControls.qml" line="43"/>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <location filename="../../recordings/qml/PlaybackControls.qml" line="76"/>
        <source>Total time</source>
        <translation>Durée totale</translation>
    </message>
</context>
<context>
    <name>PrivacySupport</name>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="39"/>
        <source>Privacy &amp; Support</source>
        <translation>Confidentialité et assistance</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="58"/>
        <source>Privacy Policy</source>
        <translation>Politique de confidentialité</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="75"/>
        <source>Read full policy</source>
        <translation>Lire la politique complète</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="82"/>
        <source>Support</source>
        <translation>Assistance</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="107"/>
        <source>Support website</source>
        <translation>Site d’assistance</translation>
    </message>
</context>
<context>
    <name>RecorderState</name>
    <message>
        <location filename="../../state/recorder_state.cpp" line="21"/>
        <source>Recovered a recording that was interrupted.</source>
        <translation>Un enregistrement interrompu a été récupéré.</translation>
    </message>
</context>
<context>
    <name>RecorderView</name>
    <message>
        <location filename="../qml/RecorderView.qml" line="110"/>
        <source>Recordings</source>
        <translation>Enregistrements</translation>
    </message>
    <message>
        <location filename="../qml/RecorderView.qml" line="123"/>
        <source>Privacy &amp; Support</source>
        <translation>Confidentialité et assistance</translation>
    </message>
</context>
<context>
    <name>RecordingIssueAlert</name>
    <message>
        <location filename="../qml/RecordingIssueAlert.qml" line="42"/>
        <location filename="../qml/RecordingIssueAlert.qml" line="54"/>
        <source>Recording issue</source>
        <translation>Problème d’enregistrement</translation>
    </message>
    <message>
        <location filename="../qml/RecordingIssueAlert.qml" line="86"/>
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
        <location filename="../qml/RecordingScreen.qml" line="54"/>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="77"/>
        <source>Saving recording</source>
        <translation>Sauvegarde de l’enregistrement</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="77"/>
        <source>Recording</source>
        <translation>Enregistrement en cours</translation>
    </message>
    <message>
        <location filename="../qml/RecordingScreen.qml" line="83"/>
        <source>SAVING</source>
        <translation>SAUVEGARDE</translation>
    </message>
</context>
<context>
    <name>RecordingsList</name>
    <message>
        <location filename="../../recordings/qml/RecordingsList.qml" line="20"/>
        <source>Recordings</source>
        <translation>Enregistrements</translation>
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
        <location filename="../qml/SetupScreen.qml" line="48"/>
        <source>Recordings</source>
        <translation>Enregistrements</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="80"/>
        <source>Starting…</source>
        <translation>Démarrage…</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="80"/>
        <source>Record</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="90"/>
        <source>Double-tap the recording screen to show or hide Stop.</source>
        <translation>Touchez deux fois l’écran d’enregistrement pour afficher ou masquer Arrêter.</translation>
    </message>
    <message>
        <location filename="../qml/SetupScreen.qml" line="112"/>
        <source>Privacy &amp; Support</source>
        <translation>Confidentialité et assistance</translation>
    </message>
</context>
<context>
    <name>Sheet</name>
    <message>
        <location filename="../qml/Sheet.qml" line="38"/>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <location filename="../qml/Sheet.qml" line="114"/>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
</context>
<context>
    <name>VelvaneApp</name>
    <message>
        <location filename="../qml/VelvaneApp.qml" line="26"/>
        <source>Velvane</source>
        <translation>Velvane</translation>
    </message>
</context>
</TS>
