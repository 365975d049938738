#pragma once
// Emitting records to the caller, and the rules for the event records:
// stream restart, stream information, motion and input, and frame times.

#include <cstdint>

#include "camera/IPCam.h"
#include "platform/Clock.h"

struct IPCamContext;

namespace ipcam {

// The library's one holder of the frame heap.
const FrameHeap& LibraryFrameHeap();

// Allocates a record and hands it to the context's callback. Returns the
// record that was handed over (the callback owns it), or null when the
// allocation failed or no callback is set (the record is then freed).
IPCamFrame* EmitFrame(IPCamContext* context, uint32_t type, const void* payload, uint32_t length,
                      platform::FileTime time);
// Hands an already filled record to the callback.
void DeliverFrame(IPCamContext* context, IPCamFrame* frame);

int CheckRestart(IPCamContext* context, platform::FileTime time);
int EmitStreamInfo(IPCamContext* context, const IPCamStreamInfo& info, int force,
                   platform::FileTime time);
int FlushEventStates(IPCamContext* context);
// Reports a motion state carried by a frame (the KOVA header and JPEG status
// trailer rules: re-trigger keeps it on, more than 1,000 ms without a
// trigger switches it off).
void NoteMotion(IPCamContext* context, bool triggered, platform::FileTime time);
// Reports a changed input state.
void NoteInput(IPCamContext* context, uint8_t state, platform::FileTime time);
// Time of a device-framing frame: local time with UsePCTime, else the
// header's seconds, milliseconds and time zone.
void DeviceFrameTime(platform::FileTime* out, uint32_t seconds, uint32_t milliseconds,
                     int16_t timeZoneMinutes);

}  // namespace ipcam
