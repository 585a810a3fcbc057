<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>CamerasCommand</name>
    <message>
        <location filename="../cli/cameras_command.cpp" line="41"/>
        <source>No camera found.</source>
        <translation>Aucune caméra trouvée.</translation>
    </message>
</context>
<context>
    <name>ClipController</name>
    <message>
        <location filename="../library/clip_controller.cpp" line="24"/>
        <source>The folder is no longer there.</source>
        <translation>Le dossier n’existe plus.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="25"/>
        <source>There isn’t enough space for it.</source>
        <translation>Il n’y a pas assez de place.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="27"/>
        <source>Velvane isn’t allowed to save in this folder.</source>
        <translation>Velvane n’a pas le droit d’enregistrer dans ce dossier.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="29"/>
        <location filename="../library/clip_controller.cpp" line="43"/>
        <source>The copy couldn’t be written.</source>
        <translation>La copie n’a pas pu être écrite.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="42"/>
        <source>The recording is no longer there.</source>
        <translation>L’enregistrement n’existe plus.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="46"/>
        <source>That is the recording itself.</source>
        <translation>C’est l’enregistrement lui-même.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="48"/>
        <source>A folder of this name is there already.</source>
        <translation>Un dossier de ce nom existe déjà.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="51"/>
        <location filename="../library/clip_controller.cpp" line="61"/>
        <source>The recording couldn’t be read.</source>
        <translation>L’enregistrement n’a pas pu être lu.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="83"/>
        <source>A file name can’t contain “/”.</source>
        <translation>Un nom de fichier ne peut pas contenir «&#xa0;/&#xa0;».</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="85"/>
        <source>This name can’t be used for a file.</source>
        <translation>Ce nom ne peut pas servir de nom de fichier.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="88"/>
        <source>This name is too long.</source>
        <translation>Ce nom est trop long.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="110"/>
        <location filename="../library/clip_controller.cpp" line="124"/>
        <source>Velvane can save only to a folder on this computer.</source>
        <translation>Velvane ne peut enregistrer que dans un dossier de cet ordinateur.</translation>
    </message>
    <message>
        <location filename="../library/clip_controller.cpp" line="127"/>
        <source>Type a name for the copy.</source>
        <translation>Saisissez un nom pour la copie.</translation>
    </message>
</context>
<context>
    <name>ClipDetails</name>
    <message>
        <location filename="../../recordings/media/details_text.cpp" line="68"/>
        <source>sound</source>
        <translation>son</translation>
    </message>
</context>
<context>
    <name>ClipRow</name>
    <message>
        <location filename="../library/ClipRow.qml" line="30"/>
        <source>Part %1</source>
        <translation>Partie %1</translation>
    </message>
    <message>
        <location filename="../library/ClipRow.qml" line="31"/>
        <source>%1 parts</source>
        <translation>%1 parties</translation>
    </message>
    <message>
        <location filename="../library/ClipRow.qml" line="36"/>
        <source>with sound</source>
        <translation>avec son</translation>
    </message>
</context>
<context>
    <name>ClipView</name>
    <message>
        <location filename="../library/ClipView.qml" line="93"/>
        <source>This recording can’t be played.</source>
        <translation>Impossible de lire cet enregistrement.</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="121"/>
        <source>Share or save to Files</source>
        <translation>Partager ou enregistrer</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="142"/>
        <location filename="../library/ClipView.qml" line="232"/>
        <source>Delete recording</source>
        <translation>Supprimer l’enregistrement</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="153"/>
        <location filename="../library/ClipView.qml" line="172"/>
        <source>Save a copy…</source>
        <translation>Enregistrer une copie…</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="161"/>
        <source>Open with…</source>
        <translation>Ouvrir avec…</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="164"/>
        <source>Couldn’t open the recording</source>
        <translation>Impossible d’ouvrir l’enregistrement</translation>
    </message>
    <message>
        <source>No application can open this recording.</source>
        <translation>Aucune application ne peut ouvrir cet enregistrement.</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="174"/>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="180"/>
        <source>Saved a copy to %1.</source>
        <translation>Copie enregistrée dans %1.</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="183"/>
        <source>Couldn’t save a copy</source>
        <translation>Impossible d’enregistrer une copie</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="212"/>
        <source>Delete this recording?</source>
        <translation>Supprimer cet enregistrement&#x202f;?</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="212"/>
        <source>Delete the whole recording or this part?</source>
        <translation>Supprimer tout l’enregistrement ou cette partie ?</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="213"/>
        <source>This is part %1 of a recording in %2 parts.</source>
        <translation>C’est la partie %1 d’un enregistrement en %2 parties.</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="223"/>
        <source>Delete whole recording</source>
        <translation>Supprimer tout l’enregistrement</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="232"/>
        <source>Delete this part</source>
        <translation>Supprimer cette partie</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="241"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../library/ClipView.qml" line="250"/>
        <source>Couldn’t delete the recording</source>
        <translation>Impossible de supprimer l’enregistrement</translation>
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
        <translation>Aucun enregistrement</translation>
    </message>
</context>
<context>
    <name>MainScreen</name>
    <message>
        <location filename="../app/MainScreen.qml" line="152"/>
        <source>Recordings</source>
        <translation>Enregistrements</translation>
    </message>
    <message>
        <location filename="../app/MainScreen.qml" line="165"/>
        <source>Privacy &amp; Support</source>
        <translation>Confidentialité et assistance</translation>
    </message>
    <message>
        <location filename="../app/MainScreen.qml" line="178"/>
        <source>Options</source>
        <translation>Options</translation>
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
        <translation>Désactivé</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="20"/>
        <source>1 minute</source>
        <translation>1 minute</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="20"/>
        <source>%1 minutes</source>
        <translation>%1 minutes</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="24"/>
        <source>All</source>
        <translation>Tout</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="24"/>
        <source>%1 GB</source>
        <translation>%1 Go</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="27"/>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="48"/>
        <source>While recording</source>
        <translation>Pendant l’enregistrement</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="60"/>
        <source>Dim the screen while recording</source>
        <translation>Assombrir l’écran pendant l’enregistrement</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="72"/>
        <source>While the recording screen is black, its backlight is turned down as far as it goes; it comes back when Stop shows and when the recording ends. The phone stays awake while recording: the power key turns the screen off and the recording goes on.</source>
        <translation>Tant que l’écran d’enregistrement est noir, son rétroéclairage est baissé au minimum ; il revient dès qu’Arrêter s’affiche et à la fin de l’enregistrement. Le téléphone reste éveillé pendant l’enregistrement : le bouton d’alimentation éteint l’écran et l’enregistrement continue.</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="81"/>
        <source>Long recordings</source>
        <translation>Longs enregistrements</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="94"/>
        <source>Split into parts</source>
        <translation>Découper en parties</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="109"/>
        <source>Keep at most</source>
        <translation>Conserver au plus</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="124"/>
        <source>Each part is a clip of its own in the recordings list, and no picture is lost between parts. With a limit, the oldest parts of the recording under way are deleted once its parts take more than that; other recordings, the part being recorded and the newest finished part are never deleted.</source>
        <translation>Chaque partie est un clip à part entière dans la liste des enregistrements, et aucune image n’est perdue entre les parties. Avec une limite, les plus anciennes parties de l’enregistrement en cours sont supprimées dès que ses parties occupent davantage ; les autres enregistrements, la partie en cours et la dernière partie terminée ne sont jamais supprimés.</translation>
    </message>
    <message>
        <location filename="../recorder/OptionsPage.qml" line="125"/>
        <source>“Keep at most” applies only to a recording in parts: choose a part length first.</source>
        <translation>«&#xa0;Conserver au plus&#xa0;» ne s’applique qu’à un enregistrement découpé en parties : choisissez d’abord une durée de partie.</translation>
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
        <translation>Lire</translation>
    </message>
    <message>
        <location filename="../library/PlaybackControls.qml" line="33"/>
        <source>Elapsed time</source>
        <translation>Temps écoulé</translation>
    </message>
    <message>
        <location filename="../library/PlaybackControls.qml" line="45"/>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <location filename="../library/PlaybackControls.qml" line="78"/>
        <source>Total time</source>
        <translation>Durée totale</translation>
    </message>
</context>
<context>
    <name>PrivacySupport</name>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="40"/>
        <source>Privacy &amp; Support</source>
        <translation>Confidentialité et assistance</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="59"/>
        <source>Privacy Policy</source>
        <translation>Politique de confidentialité</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="76"/>
        <source>Read full policy</source>
        <translation>Lire la politique complète</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="83"/>
        <source>Support</source>
        <translation>Assistance</translation>
    </message>
    <message>
        <location filename="../privacy/PrivacySupport.qml" line="108"/>
        <source>Support website</source>
        <translation>Site d’assistance</translation>
    </message>
</context>
<context>
    <name>RecorderState</name>
    <message>
        <location filename="../../state/recorder_state.cpp" line="23"/>
        <source>The camera’s picture does not reach the screen.</source>
        <translation>L’image de la caméra n’atteint pas l’écran.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="19"/>
        <source>Allow camera access in Settings to record.</source>
        <translation>Autorisez l’accès à la caméra dans les Réglages pour enregistrer.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="21"/>
        <source>Recording saved.</source>
        <translation>Enregistrement sauvegardé.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="70"/>
        <source>The camera couldn’t keep up with %1 fps: it delivered about %2 pictures a second. The clip shows each of them at the time it was taken.</source>
        <translation>La caméra n’a pas pu suivre %1 fps : elle n’a fourni qu’environ %2 images par seconde. La vidéo montre chacune d’elles au moment où elle a été prise.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="38"/>
        <source>Microphone access was declined. Recording silently.</source>
        <translation>L’accès au micro a été refusé. Enregistrement sans son.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="33"/>
        <source>Recovered a recording that was interrupted.</source>
        <translation>Un enregistrement interrompu a été récupéré.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="24"/>
        <source>Recording stopped because Velvane went to the background. Saved.</source>
        <translation>Enregistrement arrêté, car Velvane est passé en arrière-plan. Sauvegardé.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="27"/>
        <source>Recording stopped because Velvane went to the background.</source>
        <translation>Enregistrement arrêté, car Velvane est passé en arrière-plan.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="49"/>
        <source>Recording saved in 1 part.</source>
        <translation>Enregistrement sauvegardé en 1 partie.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="50"/>
        <source>Recording saved in %1 parts.</source>
        <translation>Enregistrement sauvegardé en %1 parties.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="52"/>
        <source>The oldest part was deleted to stay within the storage limit.</source>
        <translation>La plus ancienne partie a été supprimée pour respecter la limite de stockage.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="55"/>
        <source>The %1 oldest parts were deleted to stay within the storage limit.</source>
        <translation>Les %1 plus anciennes parties ont été supprimées pour respecter la limite de stockage.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="58"/>
        <source>1 part couldn’t be saved.</source>
        <translation>Impossible de sauvegarder 1 partie.</translation>
    </message>
    <message>
        <location filename="../../state/recorder_state.cpp" line="59"/>
        <source>%1 parts couldn’t be saved.</source>
        <translation>Impossible de sauvegarder %1 parties.</translation>
    </message>
</context>
<context>
    <name>RecordingIssueAlert</name>
    <message>
        <location filename="../recorder/RecordingIssueAlert.qml" line="15"/>
        <source>Recording issue</source>
        <translation>Problème d’enregistrement</translation>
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
        <translation>Masquer Arrêter</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="74"/>
        <source>Show Stop</source>
        <translation>Afficher Arrêter</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="105"/>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="122"/>
        <source>Recording for %1, part %2</source>
        <translation>Enregistrement depuis %1, partie %2</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="123"/>
        <source>Recording for %1</source>
        <translation>Enregistrement depuis %1</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="135"/>
        <source>Part %1</source>
        <translation>Partie %1</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="155"/>
        <source>Saving recording</source>
        <translation>Sauvegarde de l’enregistrement</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="155"/>
        <source>Recording</source>
        <translation>Enregistrement en cours</translation>
    </message>
    <message>
        <location filename="../recorder/RecordingScreen.qml" line="161"/>
        <source>SAVING</source>
        <translation>SAUVEGARDE</translation>
    </message>
</context>
<context>
    <name>RecordingsList</name>
    <message>
        <location filename="../library/RecordingsList.qml" line="20"/>
        <source>Recordings</source>
        <translation>Enregistrements</translation>
    </message>
</context>
<context>
    <name>SaveCopyDialog</name>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="44"/>
        <source>Save a copy…</source>
        <translation>Enregistrer une copie…</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="110"/>
        <location filename="../library/SaveCopyDialog.qml" line="124"/>
        <source>File name</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="164"/>
        <source>Enclosing folder</source>
        <translation>Dossier parent</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="230"/>
        <source>A file of this name is there already. Saving replaces it.</source>
        <translation>Un fichier de ce nom existe déjà. L’enregistrement le remplace.</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="238"/>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="245"/>
        <location filename="../library/SaveCopyDialog.qml" line="269"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="254"/>
        <source>“%1” already exists. Replace it?</source>
        <translation>«&#xa0;%1&#xa0;» existe déjà. Le remplacer&#x202f;?</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="255"/>
        <source>The file in this folder is replaced by the copy.</source>
        <translation>Le fichier de ce dossier sera remplacé par la copie.</translation>
    </message>
    <message>
        <location filename="../library/SaveCopyDialog.qml" line="260"/>
        <source>Replace</source>
        <translation>Remplacer</translation>
    </message>
</context>
<context>
    <name>SettingsCard</name>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="55"/>
        <source>Camera</source>
        <translation>Caméra</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="33"/>
        <location filename="../recorder/SettingsCard.qml" line="57"/>
        <source>Front</source>
        <translation>Avant</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="33"/>
        <location filename="../recorder/SettingsCard.qml" line="57"/>
        <source>Rear</source>
        <translation>Arrière</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="66"/>
        <source>Resolution</source>
        <translation>Résolution</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="76"/>
        <source>Frame rate</source>
        <translation>Fréquence d’images</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="77"/>
        <source>%1 fps</source>
        <translation>%1 i/s</translation>
    </message>
    <message>
        <location filename="../recorder/SettingsCard.qml" line="86"/>
        <source>Microphone</source>
        <translation>Micro</translation>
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
        <translation>Enregistrements</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="102"/>
        <source>Starting…</source>
        <translation>Démarrage…</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="102"/>
        <source>Record</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="123"/>
        <source>Double-tap the recording screen to show or hide Stop.</source>
        <translation>Touchez deux fois l’écran d’enregistrement pour afficher ou masquer Arrêter.</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="145"/>
        <source>Privacy &amp; Support</source>
        <translation>Confidentialité et assistance</translation>
    </message>
    <message>
        <location filename="../recorder/SetupScreen.qml" line="59"/>
        <source>Options</source>
        <translation>Options</translation>
    </message>
</context>
<context>
    <name>Sheet</name>
    <message>
        <location filename="../style/Sheet.qml" line="38"/>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <location filename="../style/Sheet.qml" line="113"/>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
</context>
<context>
    <name>SupportLinks</name>
    <message>
        <location filename="../privacy/support_links.cpp" line="42"/>
        <source>No application can write an e-mail. Write to %1.</source>
        <translation>Aucune application ne peut écrire d’e-mail. Écrivez à %1.</translation>
    </message>
    <message>
        <location filename="../privacy/support_links.cpp" line="43"/>
        <source>No application can open %1.</source>
        <translation>Aucune application ne peut ouvrir %1.</translation>
    </message>
</context>
</TS>
