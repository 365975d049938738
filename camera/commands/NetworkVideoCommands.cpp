// Stream settings and capabilities of the GetNetwork.cgi family.

#include "camera/commands/NetworkCommandSet.h"

namespace {

constexpr NetworkCommandRow kRows[] = {
    {IPCAM_CMD_GET_VIDEO, &NetworkNotAvailable, sizeof(IPCamVideoParams)},
    {IPCAM_CMD_SET_VIDEO, &NetworkNotAvailable, kSetVideoRecordSize},
};

}  // namespace

std::span<const NetworkCommandRow> NetworkVideoCommands() { return kRows; }
