#pragma once
// The media module's MPEG audio frame decoder.
#include <memory>

#include "platform/media/media_backend.h"

std::unique_ptr<MP3_FRAME_DECODER> CreateMpg123Decoder();
