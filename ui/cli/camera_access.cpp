/*
 * Turns the outcome of a camera portal request into the sentence a command shows its user, or into
 * an empty string when there is nothing to tell.
 */
#include "ui/cli/camera_access.h"

#include <QCoreApplication>

namespace velvane::cli {

QString cameraAccessProblem(platform::qt::PortalOutcome outcome) {
    using platform::qt::PortalOutcome;
    switch (outcome) {
        // The translation is looked up by context and source text together, so both must stay the
        // same as in the catalogue.
        case PortalOutcome::refused:
            return QCoreApplication::translate("RecorderState", "Allow camera access in Settings to record.");
        case PortalOutcome::unavailable:
            return QStringLiteral("No camera portal answered: in a sandbox, cameras are reached only through the "
                                  "desktop portal (org.freedesktop.portal.Camera).");
        case PortalOutcome::noRemote:
            return QStringLiteral("The camera portal granted access but gave no connection to the cameras.");
        case PortalOutcome::none:
        case PortalOutcome::granted:
            break;
    }
    return {};
}

}  // namespace velvane::cli
