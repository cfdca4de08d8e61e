/*
 * Draws the panel beside the main one: nothing when `panel` is 0, the news when it is 1, and the
 * settings otherwise. Each control is followed by recordItem with a fixed name. Clicks are read
 * after EndDisabled and acted on in the same frame. Slow work goes through `window.ui.operation`,
 * with lambdas that capture the client pointer. Preference changes are saved as soon as a checkbox
 * toggles.
 */
#include <algorithm>
#include <string>

#include <SDL.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "launcher/diagnostics.h"
#include "launcher/program_folder.h"
#include "launcher/separator_text.h"
#include "launcher/utf8.h"
#include "launcher/window.h"
#include "updates/default_server.h"

namespace pel {

namespace {

// A file URL that the system's opener decodes back to exactly this path.
std::string fileUrl(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' ||
                           c == '.' || c == '~';
        if (plain) {
            url += char(c);
        } else {
            url += '%';
            // The high nibble is written first, then the low one.
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

void news() {
    separatorText("LE CHANT DES ABYSSES");
    ImGui::TextWrapped(
        "Choisissez l’île flottante ou le Colisée astral dans l’atelier gameplay. Le changement "
        "de décor conserve le combat et votre progression.");
    ImGui::Spacing();
    ImGui::TextWrapped(
        "L’atelier permet de modifier les unités, compétences, vagues et règles du combat "
        "pendant vos essais.");
    separatorText("NOUVEAU LANCEUR");
    ImGui::TextWrapped(
        "Le lanceur se met à jour automatiquement. Les téléchargements sont vérifiés et votre "
        "sauvegarde reste indépendante des versions du jeu.");
}

void launchSettings(Window& window) {
    Preferences& preferences = window.preferences;
    separatorText("LANCEMENT");
    // Checkbox returns true only on the frame of the click, so the file is written once per
    // toggle.
    const bool editorChanged =
        ImGui::Checkbox("Ouvrir le jeu avec l’atelier gameplay", &preferences.editor);
    recordItem(window.items, "editor");
    if (editorChanged) savePreferences(preferences);
    ImGui::TextWrapped("F1 ouvre aussi l’atelier pendant une partie.");
    const bool shortcut = ImGui::Button("Créer le raccourci bureau");
    recordItem(window.items, "desktop-shortcut");
    // The shortcut targets the running launcher's folder. Its message stays on screen on later
    // frames because it is kept in the preferences.
    if (shortcut) createShortcut(preferences, programFolder(), window.client.root);
    if (!preferences.shortcutMessage.empty())
        ImGui::TextWrapped("%s", preferences.shortcutMessage.c_str());
}

void updateSettings(Window& window, const Frame& frame) {
    const Snapshot& snapshot = frame.snapshot;
    separatorText("MISES À JOUR");
    // While a task blocks the window, both buttons are drawn disabled and cannot be clicked.
    ImGui::BeginDisabled(frame.blocked);
    const bool check = ImGui::Button("Vérifier les mises à jour");
    recordItem(window.items, "check");
    const bool repair =
        ImGui::Button(snapshot.gameInstalled ? "Réparer le jeu" : "Installer le jeu");
    recordItem(window.items, "repair");
    ImGui::EndDisabled();
    // The flag is the only difference between the check button and the repair or install button.
    if (check) window.ui.start(false);
    if (repair) window.ui.start(true);
    // Fixed text: it promises the player's default, whatever a test run polls at.
    ImGui::TextWrapped(
        "Vérification automatique toutes les 30 secondes et au retour dans le lanceur. Vous "
        "pouvez fermer le lanceur : les téléchargements reprendront à la prochaine ouverture.");
    if (!snapshot.gameCommit.empty())
        ImGui::Text("Jeu installé : %.12s", snapshot.gameCommit.c_str());
}

void uninstallConfirmation(Window& window) {
    // Called on every frame. BeginPopupModal returns false until OpenPopup has been called with
    // exactly this title.
    if (!ImGui::BeginPopupModal("Désinstaller Pellmora ?", nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted("Les fichiers du jeu et ses téléchargements seront supprimés.");
    ImGui::TextUnformatted("Votre sauvegarde et le lanceur seront conservés.");
    const bool uninstall = ImGui::Button("Désinstaller");
    recordItem(window.items, "confirm-uninstall");
    if (uninstall) {
        // The lambda captures the client pointer, so the task does not hold the Window itself.
        pel::updates::Client* client = &window.client;
        window.ui.operation([client](const ProgressCallback&) { client->uninstallGame(); },
                            "Désinstallation du jeu…");
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Conserver le jeu")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void installationSettings(Window& window, const Frame& frame) {
    const Snapshot& snapshot = frame.snapshot;
    separatorText("INSTALLATION");
    ImGui::TextWrapped("Dossier actuel : %s", utf8(window.client.installationRoot()).c_str());

    ImGui::BeginDisabled(frame.blocked);
    // A width of -1 stretches the field to the panel's right edge.
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##installation-directory", &window.directoryText);
    recordItem(window.items, "installation-directory");
    const bool browse = ImGui::Button("Parcourir…");
    recordItem(window.items, "browse");
    ImGui::SameLine();
    const bool move =
        ImGui::Button(snapshot.gameInstalled ? "Déplacer le jeu" : "Définir le répertoire");
    recordItem(window.items, "move");
    const bool folder = ImGui::Button("Ouvrir le dossier du jeu");
    recordItem(window.items, "folder");
    bool uninstall = false;
    // The uninstall button appears only when there is an installed game or a pending download to
    // remove.
    if (snapshot.gameInstalled || snapshot.downloadPending) {
        uninstall = ImGui::Button("Désinstaller le jeu");
        recordItem(window.items, "uninstall");
    }
    ImGui::EndDisabled();

    if (browse) openFolderDialog(window.folderChoice, window.directoryText);
    if (move) {
        pel::updates::Client* client = &window.client;
        // The target is read from the text field at the moment of the click and converted from
        // UTF-8.
        const std::filesystem::path target = utf8Path(window.directoryText);
        window.ui.operation(
            [client, target](const ProgressCallback& progress) {
                client->moveGame(target, progress);
            },
            "Déplacement du jeu…");
    }
    if (folder) SDL_OpenURL(fileUrl(utf8(window.client.installationRoot())).c_str());
    // Opening the popup before uninstallConfirmation runs lets the modal appear in the same frame
    // as the click.
    if (uninstall) ImGui::OpenPopup("Désinstaller Pellmora ?");
    uninstallConfirmation(window);

    ImGui::TextWrapped("Sauvegarde : %s", utf8(window.client.root).c_str());
}

void statisticsSettings(Window& window) {
    Preferences& preferences = window.preferences;
    separatorText("STATISTIQUES MATÉRIELLES");
    const bool changed =
        ImGui::Checkbox("Partager le matériel et les performances", &preferences.shareStatistics);
    recordItem(window.items, "share-statistics");
    // "shareStatistics" is set in prefs here because savePreferences writes only "editor" itself.
    if (changed) {
        preferences.prefs["shareStatistics"] = preferences.shareStatistics;
        savePreferences(preferences);
        // The same condition as the consent the window started with.
        window.reporter.sharing(preferences.shareStatistics && !window.options.offline &&
                                window.options.frames == 0);
    }
    ImGui::TextWrapped(
        "Processeur, cartes graphiques, mémoire, système et mesures du rendu en jeu. Aucun nom "
        "d’utilisateur, nom de machine ou fichier personnel n’est envoyé.");
    const bool statistics = ImGui::Button("Voir les statistiques des machines");
    recordItem(window.items, "statistics");
    // Always the built-in server's page: "--url" only redirects updates.
    if (statistics)
        SDL_OpenURL((std::string(pel::updates::defaultServer) + "/statistiques/").c_str());
}

}  // namespace

void sidePanel(Window& window, Frame& frame) {
    // A `panel` value of 0 means the panel is closed.
    if (window.panel == 0) return;
    const float s = frame.scale;
    // The panel sits 15 scaled pixels right of the main panel. Its width is the remaining room
    // minus 25 scaled pixels, capped at 570.
    ImGui::SetNextWindowPos(ImVec2(frame.panelWidth + 15 * s, 50 * s));
    ImGui::SetNextWindowSize(ImVec2(std::min(frame.width - frame.panelWidth - 25 * s, 570 * s),
                                    frame.height - 100 * s));
    ImGui::Begin(window.panel == 1 ? "Actualités" : "Paramètres", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetWindowFontScale(s);

    if (window.panel == 1) {
        news();
    } else {
        launchSettings(window);
        updateSettings(window, frame);
        installationSettings(window, frame);
        statisticsSettings(window);
    }

    ImGui::Spacing();
    const bool close = ImGui::Button("Fermer");
    recordItem(window.items, "close-panel");
    // Setting `panel` to 0 hides the panel from the next frame; End still closes this frame's
    // window.
    if (close) window.panel = 0;
    ImGui::End();
}

}  // namespace pel
