#pragma once
// The media module's writer of small video files (see video_writer.h).
#include "platform/media/video_writer.h"

bool WriteVideoWithFfmpeg(const char* hostPath, int width, int height, int frames, int framesPerSecond,
                          VIDEO_WRITER_CODEC codec, VIDEO_FRAME_FILL fill, void* data, bool withSound);
