#pragma once
// Run-length packets of TGA pixel data, decoded on their own (the surface
// readers in image/tga_file.cpp decode row by row instead).
#include <cstdint>

class FILEREADER;

// Decode packets of 1-, 3- or 4-byte pixels from the reader's current file
// into `buffer` until `count` pixels are there, stopping early at the end of
// the data or at a packet that would pass the count. They return 0.
int UnpackTgaPackets8(FILEREADER* reader, uint8_t* buffer, int32_t count);
int UnpackTgaPackets24(FILEREADER* reader, uint8_t* buffer, int32_t count);
int UnpackTgaPackets32(FILEREADER* reader, uint8_t* buffer, int32_t count);
