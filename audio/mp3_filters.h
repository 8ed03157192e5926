#pragma once
// The program's two filters of the MP3 decoding chain: a source whose output
// pin hands compressed chunks to the decoder, and a renderer whose input pin
// appends the decoded PCM to its owner's store. Neither needs a graph: the
// owner connects the pins, and every sample is decoded and rendered on the
// thread that delivers it.
#include <cstdint>

#include "platform/media/filter_base.h"

class PCM_BUFFER;

// {92D70804-2334-4140-ADA0-3419AF3B3E59}
extern const CLSID CLSID_HVSourceFilter;
// {1C68BF26-BF60-4D10-84D5-C264929E17DA}
extern const CLSID CLSID_HVRendererFilter;

// What an HVOutputPin carries; only audio is made.
constexpr int HV_PIN_KIND_AUDIO = 1;

class HVSourceFilter;

// A critical section that outlives the base class that locks it: held as the
// first base so that it is built before, and destroyed after, the pin or
// filter base.
struct HV_OWN_LOCK
{
  FILTER_LOCK m_Lock;
};

class HVOutputPin final : private HV_OWN_LOCK, public BASE_OUTPUT_PIN
{
public:
  HVOutputPin(HVSourceFilter* filter, const char* name, long bufferSize, int kind);

  // Compressed or PCM audio with a wave format block.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  // One buffer of the pin's size unless the receiver asks for more, and
  // committed at once: the source filter never runs, so nothing else would.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  long GetBufferSize() const { return m_BufferSize; }
  int GetKind() const { return m_Kind; }

private:
  long m_BufferSize;
  int m_Kind;
  int m_Commit = 1;
};

class HVSourceFilter final : private HV_OWN_LOCK, public BASE_FILTER
{
public:
  static constexpr int MAX_PINS = 2;

  HVSourceFilter();
  ~HVSourceFilter() override;

  // Adds a pin named "Output 01", "Output 02"; false when both exist.
  bool AddOutputPin(long bufferSize, int kind);

  int GetPinCount() override;
  BASE_PIN* GetPin(int n) override;

private:
  HVOutputPin* m_Pins[MAX_PINS] = {}; // owned
  int m_PinCount = 0;
};

class HVRendererFilter final : public BASE_RENDERER
{
public:
  explicit HVRendererFilter(PCM_BUFFER* owner);
  ~HVRendererFilter() override;

  // 16-bit PCM (or the stored depth for PCM sources) of the owner's rate and
  // within its channel limit.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  // Every sample is rendered the moment it arrives.
  HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;

  const AM_MEDIA_TYPE& GetConnectedType() const { return m_MediaType; }

private:
  AM_MEDIA_TYPE m_MediaType;
  PCM_BUFFER* m_Owner; // not owned
};
