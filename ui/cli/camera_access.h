#pragma once

// What the commands tell a user whose camera access went through the camera portal (in a sandbox)
// and did not end with a grant.

#include <QString>

#include "platform/qt/camera_permission.h"

namespace velvane::cli {

// Empty for a grant or when the portal was not asked; the refusal has the recorder's own text.
[[nodiscard]] QString cameraAccessProblem(platform::qt::PortalOutcome outcome);

}  // namespace velvane::cli
