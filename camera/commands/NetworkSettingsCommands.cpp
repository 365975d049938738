// Audio, picture adjustment, motion detection, CCD and output commands of
// the GetNetwork.cgi family.

#include "camera/commands/NetworkCommandSet.h"

namespace {

constexpr NetworkCommandRow kRows[] = {
    {IPCAM_CMD_GET_AUDIO, &NetworkNotAvailable, sizeof(IPCamAudioParams)},
    {IPCAM_CMD_SET_AUDIO, &NetworkNotAvailable, sizeof(IPCamAudioParams)},
    {IPCAM_CMD_GET_ADJUST, &NetworkNotAvailable, sizeof(IPCamAdjustParams)},
    {IPCAM_CMD_SET_ADJUST, &NetworkNotAvailable, sizeof(IPCamAdjustParams)},
    {IPCAM_CMD_GET_MOTION, &NetworkNotAvailable, sizeof(IPCamMotionParams)},
    {IPCAM_CMD_SET_MOTION, &NetworkNotAvailable, sizeof(IPCamMotionParams)},
    {IPCAM_CMD_GET_CCD, &NetworkNotAvailable, sizeof(IPCamCcdParams)},
    {IPCAM_CMD_SET_CCD, &NetworkNotAvailable, sizeof(IPCamCcdParams)},
    {IPCAM_CMD_GET_IO, &NetworkNotAvailable, sizeof(IPCamIoParams)},
    {IPCAM_CMD_SET_IO, &NetworkNotAvailable, sizeof(IPCamIoParams)},
};

}  // namespace

std::span<const NetworkCommandRow> NetworkSettingsCommands() { return kRows; }
