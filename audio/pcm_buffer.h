#pragma once
// A sound source opened from a file: the decoder is chosen by the file's
// extension (WAV, MP3, Ogg Vorbis, AVI audio); it knows the PCM format it
// delivers and the sound's length, and hands out PCM on demand, looping or
// padding with silence at the end. Sound buffers derive from it.
//
// The readers live in files of their own: wav_source.cpp and avi_source.cpp
// (RIFF), acm_source.cpp (compressed RIFF sound), vorbis_source.cpp and
// mp3_source.cpp.
#include <cstddef>
#include <cstdint>

#include "platform/sound/acm.h"
#include "platform/sound/mmio.h"
#include "platform/sound/wave_format.h"

class FILEREADER;
class HVSourceFilter;
class HVRendererFilter;
class IBaseFilter;
class IPin;
class IMediaSample;
struct OggVorbis_File;

constexpr size_t PCM_FILENAME_SIZE = 260;
// The size of a stored AVI stream header.
constexpr size_t AVI_STREAM_HEADER_SIZE = 140;

// Which decoder a source uses (m_FormatTag).
constexpr uint16_t PCM_SOURCE_RIFF = 1;     // plain PCM, WAV or AVI
constexpr uint16_t PCM_SOURCE_ACM = 2;      // compressed WAV or AVI sound
constexpr uint16_t PCM_SOURCE_MP3 = 0x55;   // MP3 file or MP3 in AVI
constexpr uint16_t PCM_SOURCE_VORBIS = 0x674F;

class PCM_BUFFER
{
public:
  PCM_BUFFER();
  virtual ~PCM_BUFFER();
  PCM_BUFFER(const PCM_BUFFER&) = delete;
  PCM_BUFFER& operator=(const PCM_BUFFER&) = delete;

  // Milliseconds.
  virtual int32_t GetLength();
  virtual const char* GetFilename();
  // Appends a decoded sample's data to the store (the MP3 chain's renderer
  // calls it). 0, or a failure when the store cannot take it.
  virtual HRESULT AppendData(IMediaSample* sample);

  // Opens the source whose decoder the name's last four characters choose
  // (".wav", ".mp3", ".ogg", ".avi", any case) through a clone of `reader`.
  // 0, or E_FAIL with the source closed.
  HRESULT OpenSoundByExtension(const char* name, FILEREADER* reader);
  // Fills exactly `size` bytes; with `loop` a source that ends goes on from
  // its beginning, without it the rest is silence.
  bool ReadPcm(void* destination, uint32_t size, bool loop);
  bool SeekSource(int32_t milliseconds);
  // Tears the source down; safe to call again.
  void Close();
  // The MP3 chain's part of Close: stops the running filters, disconnects
  // and releases the pins and the decoder, deletes the program's filters.
  void CloseMp3Chain();
  // Copies what the store holds into destination + filled; with `pad` fills
  // the rest up to `size` with silence.
  bool CopyFromStore(uint8_t* destination, bool pad, uint32_t size, uint32_t& filled);

  const WAVEFORMATEX* GetFormat() const { return m_Format; }
  const WAVEFORMATEX* GetSourceFormat() const { return m_SourceFormat; }
  uint32_t GetByteCount() const { return m_ByteCount; }
  uint16_t GetFormatTag() const { return m_FormatTag; }
  // 0 for no limit; sources with more channels are mixed down (only 1 is used).
  void SetMaxChannels(uint32_t channels) { m_MaxChannels = channels; }
  uint32_t GetMaxChannels() const { return m_MaxChannels; }
  // Silence for the delivered format: 0x80 for 8-bit sound, else 0.
  uint8_t GetSilenceByte() const;

  // ---- the sources ----
  bool OpenWav(const char* name, FILEREADER* reader);
  bool OpenAvi(const char* name, FILEREADER* reader);
  bool OpenVorbis(const char* name, FILEREADER* reader);
  bool OpenMp3(const char* name, FILEREADER* reader);
  bool OpenAcm();
  bool BuildMp3DecodeChain();
  bool ReadRiff(void* destination, uint32_t size, bool loop);
  bool ReadAcm(void* destination, uint32_t size, bool loop);
  bool ReadVorbis(void* destination, uint32_t size, bool loop);
  bool ReadMp3(void* destination, uint32_t size, bool loop);
  bool SelectChunk(uint32_t index);
  bool SeekRiff(int32_t milliseconds);
  bool SeekVorbis(int32_t milliseconds);
  bool SeekMp3(int32_t milliseconds);
  // The file offset of the next MP3 frame header from the current position,
  // -1 when none.
  int64_t FindMp3Frame();

  // One AVI audio chunk: the fields of its MMCKINFO.
  struct AVI_CHUNK
  {
    uint32_t ckid;
    uint32_t cksize;
    uint32_t fccType;
    uint32_t dwDataOffset;
    uint32_t dwFlags;
  };

protected:
  // Opens `m_Stream` (a clone of `reader`) on the name as a multimedia
  // handle into `m_Mmio`; false on failure.
  bool OpenRiffFile(const char* name, FILEREADER* reader);
  // Makes `m_Format` the mix-down of the stored format when `m_MaxChannels`
  // asks for fewer channels (keeping the stored one in `m_SourceFormat`).
  void ApplyMixDown(const WAVEFORMATEX& stored);
  bool IsMixingDown() const;
  // Reads up to `size` bytes of an MP3 file's sound (an ID3v1 tag at the
  // end is not read); the count read.
  uint32_t ReadMp3Bytes(uint8_t* destination, uint32_t size);
  // The compressed bytes of an MP3 source (the file's sound, or all its AVI
  // chunks).
  uint64_t CompressedBytes();
  // Averages each frame's channels of `frames` frames from `source` into
  // `m_Format`'s channels at `destination`.
  void MixDown(const uint8_t* source, uint8_t* destination, uint32_t frames) const;
  // The RIFF read loop: fills `size` bytes of `destination` from the current
  // chunk on, going to the next chunk, and at the end either looping or
  // filling the rest with `silence`; `real` answers the bytes that came from
  // the file. False on a read or seek failure.
  bool ReadRiffData(uint8_t* destination, uint32_t size, bool loop, uint8_t silence, uint32_t& real);
  // Makes `m_MixBuffer` hold at least `bytes`; false when it cannot.
  bool ReserveMixBuffer(uint32_t bytes);
  // Checks a stored PCM format (channels, rate, 8 to 32 bits) and recomputes
  // its block alignment and bytes per second from them; false when unusable.
  static bool CompletePcmFormat(WAVEFORMATEX& format);
  // number x numerator / denominator, rounded to nearest, held to 0 ..
  // INT32_MAX (0 for a zero denominator).
  // Reports why a file cannot be opened as a sound; false.
  static bool FailToOpen(const char* name, const char* why);
  // Reads a compressed format's extra size and bytes from the format chunk
  // (its data is `chunkSize` bytes, the 16-byte record read already) into a
  // new `m_SourceFormat`; false, reported, when they do not fit the chunk.
  bool ReadSourceFormat(const WAVEFORMATEX& stored, uint32_t chunkSize, const char* name);
  static int32_t MulDiv(int64_t number, int64_t numerator, int64_t denominator);

  char m_Filename[PCM_FILENAME_SIZE] = {};
  WAVEFORMATEX* m_Format = nullptr;       // std::malloc'd
  int32_t m_Duration = 0;
  uint32_t m_ByteCount = 0;
  uint16_t m_FormatTag = 0;
  WAVEFORMATEX* m_SourceFormat = nullptr; // std::malloc'd, with its extra bytes
  uint8_t* m_ChunkBuffer = nullptr;       // ACM: owned (std::malloc); MP3: a sample's data, not owned
  uint8_t* m_Store = nullptr;             // std::malloc'd
  uint32_t m_ChunkSize = 0;
  uint32_t m_StoreCapacity = 0;
  uint8_t* m_StoreRead = nullptr;
  uint8_t* m_StoreWrite = nullptr;
  bool m_Discontinuity = false;
  uint32_t m_MaxChannels = 0;
  HMMIO m_Mmio = nullptr;                 // owned by m_Stream
  MMCKINFO m_RiffChunk = {};
  MMCKINFO m_DataChunk = {};
  HACMDRIVER m_AcmDriver = nullptr;
  HACMSTREAM m_AcmStream = nullptr;
  ACMSTREAMHEADER m_AcmHeader = {};
  bool m_AcmHeaderPrepared = false;
  HVSourceFilter* m_SourceFilter = nullptr;
  IBaseFilter* m_Decoder = nullptr;
  IPin* m_DecoderIn = nullptr;
  IPin* m_DecoderOut = nullptr;
  IPin* m_RendererIn = nullptr;
  IPin* m_SourcePin = nullptr;
  HVRendererFilter* m_RendererFilter = nullptr;
  uint32_t m_FrameSize = 0;
  FILEREADER* m_Stream = nullptr;         // owned
  AVI_CHUNK* m_AviChunks = nullptr;       // std::malloc'd
  uint32_t m_ChunkPos = 0;
  uint32_t m_ChunkLength = 0;
  uint32_t m_ChunkIndex = 0;
  uint32_t m_AviChunkCount = 0;
  uint8_t m_StreamHeader[AVI_STREAM_HEADER_SIZE] = {};
  uint32_t m_StreamCount = 0;
  OggVorbis_File* m_Vorbis = nullptr;     // owned
  // The length of a WAV or AVI file, so that a chunk size that lies ends at
  // the file's end; for
  // an MP3 file, where its sound ends (before an ID3v1 tag).
  int64_t m_FileSize = 0;
  // Where an MP3 file's sound begins: after the ID3v2 tags at its start.
  int64_t m_SoundStart = 0;
  // The converter has been given the last of the compressed data: once the
  // store is empty the rest is silence (the reader is back at the start for
  // the read after that).
  bool m_SourceEnded = false;
  // Scratch space of the mix-down readers.
  uint8_t* m_MixBuffer = nullptr;
  uint32_t m_MixCapacity = 0;
};
