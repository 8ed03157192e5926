// The 3D listener (a face of the primary buffer) and 3D buffers (a face of a
// mono secondary buffer): parameters applied at once or kept until the
// listener commits them, and the gains the mixer derives from them.
// Coordinates are left-handed: the listener faces +z with +y up, so +x is on
// its right. Doppler shift is not rendered; velocities are only stored.
#include <algorithm>
#include <cmath>

#include "platform/sound/dsound_internal.h"

namespace dsound_internal
{
namespace
{
struct VEC
{
  float x, y, z;
};

VEC Make(const DSVECTOR& v)
{
  return {v.x, v.y, v.z};
}

VEC operator-(VEC a, VEC b)
{
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

VEC operator*(VEC a, float s)
{
  return {a.x * s, a.y * s, a.z * s};
}

float Dot(VEC a, VEC b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Length(VEC a)
{
  return std::sqrt(Dot(a, a));
}

// The order of the operands sets the sign: +y crossed with +z gives (1, 0, 0), so Compute3DGains
// has to cross top with front, not front with top, to get the listener's right.
VEC Cross(VEC a, VEC b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Returns `fallback` as it stands when `a` is too short to have a direction, so the fallback must
// already be of unit length. The threshold also keeps the division from blowing up.
VEC Normalised(VEC a, VEC fallback)
{
  const float length = Length(a);
  return length > 1e-12f ? a * (1.0f / length) : fallback;
}

bool IsFinite(const DSVECTOR& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsApply(DWORD apply)
{
  return apply == DS3D_IMMEDIATE || apply == DS3D_DEFERRED;
}

// Checks a whole record before anything is stored. NaN fails the range tests because comparisons
// with it are false. The orientation vectors need not be of unit length, but a zero one has no
// direction to normalise.
bool IsValidListener(const DS3DLISTENER& listener)
{
  return IsFinite(listener.vPosition) && IsFinite(listener.vVelocity) && IsFinite(listener.vOrientFront) &&
         IsFinite(listener.vOrientTop) && Length(Make(listener.vOrientFront)) > 0.0f &&
         Length(Make(listener.vOrientTop)) > 0.0f && listener.flDistanceFactor > 0.0f &&
         std::isfinite(listener.flDistanceFactor) && listener.flRolloffFactor >= 0.0f &&
         listener.flRolloffFactor <= 10.0f && listener.flDopplerFactor >= 0.0f && listener.flDopplerFactor <= 10.0f;
}

// The inside angle may equal the outside one but not pass it, which the cone blend in
// Compute3DGains relies on. The two distances are not compared here; Compute3DGains raises a
// maximum that lies below the minimum.
bool IsValidBuffer(const DS3DBUFFER& buffer)
{
  return IsFinite(buffer.vPosition) && IsFinite(buffer.vVelocity) && IsFinite(buffer.vConeOrientation) &&
         buffer.dwInsideConeAngle <= 360 && buffer.dwOutsideConeAngle <= 360 &&
         buffer.dwInsideConeAngle <= buffer.dwOutsideConeAngle && buffer.lConeOutsideVolume >= DSBVOLUME_MIN &&
         buffer.lConeOutsideVolume <= DSBVOLUME_MAX && buffer.flMinDistance > 0.0f &&
         std::isfinite(buffer.flMinDistance) && buffer.flMaxDistance > 0.0f && buffer.dwMode <= DS3DMODE_DISABLE;
}

// Applies `change` to the current parameters at once, or to the deferred ones
// until the commit. The deferred copy always holds every change, so that a
// commit never brings back a value an immediate call replaced.
template <typename RECORD, typename CHANGE>
HRESULT Apply(RECORD& current, RECORD& deferred, bool& pending, DWORD apply, bool (*valid)(const RECORD&),
              CHANGE change)
{
  // Takes no lock itself: both Change methods hold the mixer's lock around the call, so the mixer
  // does not read a half-written record.
  if (!IsApply(apply))
    return DSERR_INVALIDPARAM;
  // The change is tried on a copy, so a refused one leaves both records and the pending flag as
  // they were.
  RECORD next = deferred;
  change(next);
  if (!valid(next))
    return DSERR_INVALIDPARAM;
  deferred = next;
  // The change is run again on the current record instead of copying `next`, which would also
  // bring in settings still waiting for the commit. With a position deferred, an immediate rolloff
  // change is heard at once while the position goes on waiting.
  if (apply == DS3D_IMMEDIATE)
    change(current);
  else
    pending = true;
  return DS_OK;
}

// Keeps no parameters of its own: they live in the mixer's listener state, so faces made by
// separate queries share one listener.
class LISTENER_FACE final : public IDirectSound3DListener
{
public:
  // The reference keeps the primary buffer alive as long as the face exists, even after the caller
  // has released the buffer.
  explicit LISTENER_FACE(DS_BUFFER* primary) : m_Primary(primary) { m_Primary->AddRef(); }
  ~LISTENER_FACE() override { m_Primary->Release(); }

  HRESULT QueryInterface(const GUID& iid, void** object) override
  {
    if (iid == IID_IDirectSound3DListener && object)
    {
      AddRef();
      *object = static_cast<IDirectSound3DListener*>(this);
      return DS_OK;
    }
    // Other interfaces are asked of the buffer, which lets a caller get back to it from the face.
    // A null `object` ends up there too and is answered with DSERR_INVALIDPARAM.
    return m_Primary->QueryInterface(iid, object);
  }

  HRESULT GetAllParameters(DS3DLISTENER* listener) override
  {
    if (!listener || listener->dwSize != sizeof(DS3DLISTENER))
      return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(Mixer().lock);
    *listener = Mixer().listener.current;
    return DS_OK;
  }

  HRESULT SetAllParameters(const DS3DLISTENER* listener, DWORD apply) override
  {
    if (!listener || listener->dwSize != sizeof(DS3DLISTENER))
      return DSERR_INVALIDPARAM;
    const DS3DLISTENER copy = *listener;
    return Change(apply, [copy](DS3DLISTENER& l) { l = copy; });
  }

  HRESULT SetPosition(float x, float y, float z, DWORD apply) override
  {
    return Change(apply, [=](DS3DLISTENER& l) { l.vPosition = {x, y, z}; });
  }

  HRESULT SetVelocity(float x, float y, float z, DWORD apply) override
  {
    return Change(apply, [=](DS3DLISTENER& l) { l.vVelocity = {x, y, z}; });
  }

  HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                         DWORD apply) override
  {
    // Front and top go in as one change, so the mixer cannot see a new front with an old top. They
    // need not be square to each other, since Compute3DGains corrects the top.
    return Change(apply, [=](DS3DLISTENER& l) {
      l.vOrientFront = {frontX, frontY, frontZ};
      l.vOrientTop = {topX, topY, topZ};
    });
  }

  HRESULT SetDistanceFactor(float factor, DWORD apply) override
  {
    return Change(apply, [=](DS3DLISTENER& l) { l.flDistanceFactor = factor; });
  }

  HRESULT SetRolloffFactor(float factor, DWORD apply) override
  {
    return Change(apply, [=](DS3DLISTENER& l) { l.flRolloffFactor = factor; });
  }

  HRESULT SetDopplerFactor(float factor, DWORD apply) override
  {
    return Change(apply, [=](DS3DLISTENER& l) { l.flDopplerFactor = factor; });
  }

  // Puts the deferred settings of the listener and of the mixer's buffers into force under one
  // hold of the lock, so that no sound is mixed with only some of them applied.
  HRESULT CommitDeferredSettings() override
  {
    MIXER& mixer = Mixer();
    std::lock_guard<std::mutex> guard(mixer.lock);
    if (mixer.listener.pending)
      mixer.listener.current = mixer.listener.deferred;
    mixer.listener.pending = false;
    for (DS_BUFFER* buffer : mixer.buffers)
      if (buffer->m_3DPending)
      {
        // The two records agree again after this, and the deferred one stays as the base for the
        // next change.
        buffer->m_3D = buffer->m_3DDeferred;
        buffer->m_3DPending = false;
      }
    return DS_OK;
  }

private:
  template <typename CHANGE>
  HRESULT Change(DWORD apply, CHANGE change)
  {
    MIXER& mixer = Mixer();
    std::lock_guard<std::mutex> guard(mixer.lock);
    LISTENER_STATE& state = mixer.listener;
    return Apply(state.current, state.deferred, state.pending, apply, IsValidListener, change);
  }

  DS_BUFFER* m_Primary;
};

// Works on the records kept in its own buffer, but has no commit: its deferred changes wait for
// CommitDeferredSettings on the listener.
class BUFFER_3D_FACE final : public IDirectSound3DBuffer
{
public:
  explicit BUFFER_3D_FACE(DS_BUFFER* buffer) : m_Buffer(buffer) { m_Buffer->AddRef(); }
  ~BUFFER_3D_FACE() override { m_Buffer->Release(); }

  HRESULT QueryInterface(const GUID& iid, void** object) override
  {
    if (iid == IID_IDirectSound3DBuffer && object)
    {
      AddRef();
      *object = static_cast<IDirectSound3DBuffer*>(this);
      return DS_OK;
    }
    return m_Buffer->QueryInterface(iid, object);
  }

  HRESULT GetAllParameters(DS3DBUFFER* buffer) override
  {
    if (!buffer || buffer->dwSize != sizeof(DS3DBUFFER))
      return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(Mixer().lock);
    *buffer = m_Buffer->m_3D;
    return DS_OK;
  }

  HRESULT SetAllParameters(const DS3DBUFFER* buffer, DWORD apply) override
  {
    if (!buffer || buffer->dwSize != sizeof(DS3DBUFFER))
      return DSERR_INVALIDPARAM;
    const DS3DBUFFER copy = *buffer;
    return Change(apply, [copy](DS3DBUFFER& b) { b = copy; });
  }

  HRESULT SetPosition(float x, float y, float z, DWORD apply) override
  {
    return Change(apply, [=](DS3DBUFFER& b) { b.vPosition = {x, y, z}; });
  }

  HRESULT SetVelocity(float x, float y, float z, DWORD apply) override
  {
    return Change(apply, [=](DS3DBUFFER& b) { b.vVelocity = {x, y, z}; });
  }

  HRESULT SetMinDistance(float distance, DWORD apply) override
  {
    return Change(apply, [=](DS3DBUFFER& b) { b.flMinDistance = distance; });
  }

  HRESULT SetMaxDistance(float distance, DWORD apply) override
  {
    return Change(apply, [=](DS3DBUFFER& b) { b.flMaxDistance = distance; });
  }

  HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override
  {
    // Both angles are set in one change because the check compares them: going from 60/90 to
    // 120/180 one at a time would be refused if the inside angle came first.
    return Change(apply, [=](DS3DBUFFER& b) {
      b.dwInsideConeAngle = inside;
      b.dwOutsideConeAngle = outside;
    });
  }

  HRESULT SetConeOrientation(float x, float y, float z, DWORD apply) override
  {
    return Change(apply, [=](DS3DBUFFER& b) { b.vConeOrientation = {x, y, z}; });
  }

  HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) override
  {
    return Change(apply, [=](DS3DBUFFER& b) { b.lConeOutsideVolume = volume; });
  }

  HRESULT SetMode(DWORD mode, DWORD apply) override
  {
    // With DS3DMODE_DISABLE, MixInto leaves out the 3D gains and the buffer plays by its volume
    // and pan alone.
    return Change(apply, [=](DS3DBUFFER& b) { b.dwMode = mode; });
  }

private:
  template <typename CHANGE>
  HRESULT Change(DWORD apply, CHANGE change)
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    return Apply(m_Buffer->m_3D, m_Buffer->m_3DDeferred, m_Buffer->m_3DPending, apply, IsValidBuffer, change);
  }

  DS_BUFFER* m_Buffer;
};
} // namespace

void DefaultListener(DS3DLISTENER& listener)
{
  listener = {};
  // Filled in so that a record read with GetAllParameters can be changed and handed straight back
  // to SetAllParameters, which checks the size.
  listener.dwSize = sizeof(DS3DLISTENER);
  listener.vOrientFront = {0.0f, 0.0f, 1.0f};
  listener.vOrientTop = {0.0f, 1.0f, 0.0f};
  listener.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
  listener.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
  listener.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
}

void DefaultBuffer3D(DS3DBUFFER& buffer)
{
  buffer = {};
  buffer.dwSize = sizeof(DS3DBUFFER);
  buffer.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
  buffer.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
  buffer.vConeOrientation = {0.0f, 0.0f, 1.0f};
  buffer.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
  buffer.flMinDistance = DS3D_DEFAULTMINDISTANCE;
  buffer.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
  buffer.dwMode = DS3DMODE_NORMAL;
}

// Overwrites `left` and `right` with factors that MixInto multiplies into the volume and pan
// gains. Takes no lock, so the caller must keep both records from changing meanwhile.
void Compute3DGains(const DS3DLISTENER& listener, const DS3DBUFFER& source, bool muteAtMax, float& left,
                    float& right)
{
  // The listener's frame: front, top made square to it, and right.
  const VEC front = Normalised(Make(listener.vOrientFront), {0.0f, 0.0f, 1.0f});
  VEC top = Make(listener.vOrientTop);
  // Removes the part of the top that lies along the front: with front (0, 0, 1), a top of (0, 1,
  // 1) becomes (0, 1, 0).
  top = Normalised(top - front * Dot(top, front), {0.0f, 1.0f, 0.0f});
  const VEC side = Cross(top, front);

  // The source in the listener's frame (x right, y up, z front), and the cone
  // axis in the same frame.
  VEC local, axis;
  if (source.dwMode == DS3DMODE_HEADRELATIVE)
  {
    // A head-relative position is already measured in the listener's frame, so the listener's own
    // position and orientation play no part.
    local = Make(source.vPosition);
    axis = Make(source.vConeOrientation);
  }
  else
  {
    const VEC offset = Make(source.vPosition) - Make(listener.vPosition);
    // Each dot product is the distance along one axis of the frame. For a listener at the origin
    // facing +x, a source at (5, 0, 0) comes out as (0, 0, 5), straight ahead.
    local = {Dot(offset, side), Dot(offset, top), Dot(offset, front)};
    const VEC cone = Make(source.vConeOrientation);
    axis = {Dot(cone, side), Dot(cone, top), Dot(cone, front)};
  }

  const float distance = Length(local);
  const float minimum = source.flMinDistance;
  // std::clamp below needs its upper bound to be no less than its lower one.
  const float maximum = std::max(source.flMaxDistance, minimum);
  if (muteAtMax && distance > maximum)
  {
    left = right = 0.0f;
    return;
  }
  // Inverse distance beyond the minimum, held at the maximum. Both distances
  // are in the caller's units, so the distance factor (metres per unit) falls
  // out of the ratio; it would only matter to Doppler.
  const float clamped = std::clamp(distance, minimum, maximum);
  // With a minimum of 1 and a rolloff of 1, a source 4 units away gets 1 / (1 + 3) = 0.25. A
  // rolloff of 0 gives 1 at any distance.
  float gain = minimum / (minimum + listener.flRolloffFactor * (clamped - minimum));

  if ((source.dwInsideConeAngle < 360 || source.dwOutsideConeAngle < 360) && distance > 1e-6f &&
      Length(axis) > 0.0f)
  {
    // The angle between the cone's axis and the way to the listener.
    const VEC toListener = local * (-1.0f / distance);
    // Rounding can push the product of two unit vectors just past 1, where acos would give NaN.
    const float cosine = std::clamp(Dot(Normalised(axis, {0.0f, 0.0f, 1.0f}), toListener), -1.0f, 1.0f);
    const float angle = std::acos(cosine) * float(180.0 / 3.14159265358979323846);
    // The cone angles are full widths, while `angle` is measured from the axis, hence the halves.
    const float inside = float(source.dwInsideConeAngle) * 0.5f;
    const float outside = float(source.dwOutsideConeAngle) * 0.5f;
    LONG volume = 0;
    // Testing the outside first keeps the division below from meeting equal angles. With widths of
    // 60 and 120 and an outside volume of -1000, an angle of 45 lies halfway between 30 and 60 and
    // gives -500.
    if (angle >= outside)
      volume = source.lConeOutsideVolume;
    else if (angle > inside)
      volume = LONG(float(source.lConeOutsideVolume) * (angle - inside) / (outside - inside));
    gain *= GainFromVolume(volume);
  }

  // Louder on the source's side: the far ear keeps 30% at the side.
  left = right = gain;
  if (distance > 1e-6f)
  {
    // The sideways share of the direction, from -1 at the left to 1 at the right. A source at (3,
    // 0, 4) has 0.6, so the left ear keeps 1 - 0.42 = 0.58 of the gain.
    const float across = std::clamp(local.x / distance, -1.0f, 1.0f);
    if (across > 0.0f)
      left *= 1.0f - 0.7f * across;
    else
      right *= 1.0f + 0.7f * across;
  }
}

IDirectSound3DListener* MakeListenerFace(DS_BUFFER* primary)
{
  return new LISTENER_FACE(primary);
}

IDirectSound3DBuffer* Make3DBufferFace(DS_BUFFER* buffer)
{
  return new BUFFER_3D_FACE(buffer);
}
} // namespace dsound_internal
