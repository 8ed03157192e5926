// The pathfinder's sector graph as a stream of little-endian 4-byte words:
// the locations with their sectors, links and exit distances, then the route
// table. Sub-cells, obstacles and debug points are not kept: they are
// rebuilt while the game runs.
//
// Exits are numbered in the stream by reading order (sectors in order, links
// in order), so the writer puts exit distances and route entries in that
// order whatever order the exits were made in; a reader then finds every
// slot where its exit is.
#include "world/pathfinder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/app_frame.h"
#include "core/binary_file.h"
#include "core/diagnostics.h"

namespace
{
// Kept in 64 bits so that every record size built from it, and every count multiplied by one, is
// worked out without 32-bit overflow.
constexpr int64_t WORD_BYTES = 4;
// The smallest records, for checking counts against what is left.
constexpr int64_t LOCATION_RECORD_BYTES = 4 * WORD_BYTES + WORD_BYTES;
// Eight floats (rectangle and plane) and two counts, the exit distances' and the links', make 40
// bytes. Distances and links come on top, so a real record may be longer.
constexpr int64_t SECTOR_RECORD_BYTES = 8 * WORD_BYTES + 2 * WORD_BYTES;
// Four crossing floats, the flags, the twin's sector and the twin's link make 28 bytes. An exit
// link carries an eighth word, its other location, which is left out here because this is the
// minimum for either kind.
constexpr int64_t LINK_RECORD_BYTES = 4 * WORD_BYTES + 3 * WORD_BYTES;
constexpr int64_t ROUTE_ENTRY_BYTES = 2 * WORD_BYTES;
// The flag bits a stored sector link may carry.
constexpr int32_t STORED_LINK_FLAGS = PATH_LINK_DIRECTION_MASK | PATH_LINK_EXIT | PATH_LINK_BLOCKED;

// Gathers the whole stream in memory, so ExportSectors can give up halfway through without having
// put anything in the file.
class WORD_WRITER
{
public:
    void Int(int32_t value)
    {
        // Shifting an unsigned copy gives the low byte first on any host: 0x01020304 is stored as
        // 04 03 02 01, and -1 as four FF bytes.
        const uint32_t bits = uint32_t(value);
        for (int i = 0; i < 4; ++i)
            m_Bytes.push_back(uint8_t(bits >> (8 * i)));
    }
    void Float(float value)
    {
        // The bit pattern is copied, not the number converted, so a float comes back exactly as it
        // was: 1.0 is 0x3F800000 and is stored as 00 00 80 3F.
        int32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Int(bits);
    }
    std::vector<uint8_t> m_Bytes;
};

// Reads words against its own tally of the bytes left, taken once when it is made. Nothing else
// may read from the file while it is in use, or the tally and the file position part ways.
class WORD_READER
{
public:
    explicit WORD_READER(BINARY_FILE& file) : m_File(file)
    {
        m_Remaining = file.GetRemaining();
        // A negative answer counts as nothing left, so the first read fails in the ordinary way.
        if (m_Remaining < 0)
            m_Remaining = 0;
    }
    bool Int(int32_t& value)
    {
        uint8_t bytes[4] = {0, 0, 0, 0};
        // The tally is tested before the file is touched. On failure `value` keeps what it held
        // and the tally is not reduced.
        if (m_Remaining < WORD_BYTES || m_File.Read(bytes, WORD_BYTES) != WORD_BYTES)
            return false;
        m_Remaining -= WORD_BYTES;
        // The bytes are widened to unsigned before shifting; a top byte of 0x80 or more shifted as
        // a signed int would run into the sign bit.
        value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                        uint32_t(bytes[3]) << 24);
        return true;
    }
    bool Float(float& value)
    {
        int32_t bits = 0;
        if (!Int(bits))
            return false;
        std::memcpy(&value, &bits, sizeof value);
        // NaN and infinity count as a failed read. The range tests of the callers rely on this: a
        // NaN distance, for example, would slip through `distance < 0.0f`, since comparisons with
        // NaN are false.
        return std::isfinite(value);
    }
    bool Floats(float* values, int count)
    {
        for (int i = 0; i < count; ++i)
            if (!Float(values[i]))
                return false;
        return true;
    }
    // A count from 0 to `limit` whose records of at least `recordBytes` fit in what is left.
    bool Count(int32_t& count, int64_t limit, int64_t recordBytes)
    {
        if (!Int(count) || count < 0 || count > limit)
            return false;
        // Callers size vectors and loop by this count, so it is held against the data first. With
        // 100 bytes left, 2 sectors of 40 bytes pass and 3 (120 bytes) are refused, before any
        // memory is taken for them.
        return int64_t(count) * recordBytes <= m_Remaining;
    }
    bool Holds(int64_t bytes) const { return bytes <= m_Remaining; }

private:
    BINARY_FILE& m_File;
    int64_t m_Remaining = 0;
};

// Finds an object's place by comparing addresses, one after another. Null and an object outside
// the list both give -1, which lets the twin lookup in ExportSectors treat every missing piece
// alike.
template <typename ITEM>
int IndexOf(const std::vector<std::unique_ptr<ITEM>>& list, const void* item)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == item)
            return int(i);
    return -1;
}

bool ValidRectangle(const float r[4])
{
    // The order is x0, z0, x1, z1. Both comparisons are strict, so a rectangle without width or
    // depth is refused, while a coordinate exactly at the limit passes.
    return r[0] < r[2] && r[1] < r[3] && std::fabs(r[0]) <= PATH_MAX_COORDINATE &&
           std::fabs(r[1]) <= PATH_MAX_COORDINATE && std::fabs(r[2]) <= PATH_MAX_COORDINATE &&
           std::fabs(r[3]) <= PATH_MAX_COORDINATE;
}

// A link as read, until every link exists and the indices can be resolved.
struct STORED_LINK
{
    // Not owned: the sector's link list holds the object. The pointer stays good while that list
    // grows, because the list moves its unique_ptrs and not the links themselves.
    PATH_SECTOR_LINK* m_Link = nullptr;
    int32_t m_OtherLocation = -1;
    int32_t m_TwinSector = -1;
    int32_t m_TwinLink = -1;
};

// Sets the reason and always returns false, so a check can refuse in one return statement. The
// innermost index given picks the form: location 2, sector 0, link 5 adds "(location 2, sector 0,
// link 5)", and a location of -1 adds nothing.
bool Refuse(std::string& reason, const char* text, int location, int sector = -1, int link = -1)
{
    char buffer[160];
    if (link >= 0)
        std::snprintf(buffer, sizeof buffer, "%s (location %d, sector %d, link %d)", text, location, sector, link);
    else if (sector >= 0)
        std::snprintf(buffer, sizeof buffer, "%s (location %d, sector %d)", text, location, sector);
    else if (location >= 0)
        std::snprintf(buffer, sizeof buffer, "%s (location %d)", text, location);
    else
        std::snprintf(buffer, sizeof buffer, "%s", text);
    reason = buffer;
    return false;
}
} // namespace

// Works in two passes. The first gives each exit its reading number and proves that the exit
// lists, the sectors' links and the route table agree; the second builds the bytes from those
// numbers. The file is written once at the very end, so each refusal before that leaves it
// untouched.
bool PATHFINDER::ExportSectors(BINARY_FILE& writer) const
{
    // New numbers of the exits in reading order: the route numbers over all
    // locations, and the exit numbers within each location.
    std::vector<int32_t> routeNumber(m_ExitLinks.size(), -1);
    std::vector<std::vector<const PATH_EXIT_LINK*>> exitsInOrder(m_Locations.size());
    int32_t readingIndex = 0;
    for (size_t l = 0; l < m_Locations.size(); ++l)
    {
        const PATH_LOCATION& location = *m_Locations[l];
        for (const auto& sector : location.m_Sectors)
            for (const auto& link : sector->m_Links)
            {
                if (!link->IsExit())
                    continue;
                const auto* exit = dynamic_cast<const PATH_EXIT_LINK*>(link.get());
                // The exit must be found at its own index in both the global list and its
                // location's list. Two different exits therefore cannot share an index, and
                // neither can overwrite the other's entry in `routeNumber`.
                if (!exit || exit->m_RouteIndex < 0 || size_t(exit->m_RouteIndex) >= m_ExitLinks.size() ||
                    m_ExitLinks[size_t(exit->m_RouteIndex)] != exit || exit->m_ExitIndex < 0 ||
                    size_t(exit->m_ExitIndex) >= location.m_Exits.size() ||
                    location.m_Exits[size_t(exit->m_ExitIndex)] != exit)
                {
                    LogMessage("Pathfinding data not exported: exit lists out of step in location %d", int(l));
                    return false;
                }
                routeNumber[size_t(exit->m_RouteIndex)] = readingIndex++;
                exitsInOrder[l].push_back(exit);
            }
        // The loop above only meets exits that are links of a sector. Comparing the sizes catches
        // the opposite case, an exit in the location's list that no sector holds.
        if (exitsInOrder[l].size() != location.m_Exits.size())
        {
            LogMessage("Pathfinding data not exported: an exit of location %d is not a link of its sectors", int(l));
            return false;
        }
    }
    // Once these counts agree, `routeNumber` holds each number from 0 to count - 1 exactly once
    // and no -1 is left. The reordering of the route table below uses its values as indices
    // without checking them again.
    if (size_t(readingIndex) != m_ExitLinks.size() || m_RouteCount != readingIndex)
    {
        LogMessage("Pathfinding data not exported: %d exit links, %d in the locations and a route table of %d",
                   int(m_ExitLinks.size()), int(readingIndex), int(m_RouteCount));
        return false;
    }

    WORD_WRITER out;
    out.Int(int32_t(m_Locations.size()));
    for (size_t l = 0; l < m_Locations.size(); ++l)
    {
        const PATH_LOCATION& location = *m_Locations[l];
        out.Float(location.m_MinX);
        out.Float(location.m_MinZ);
        out.Float(location.m_MaxX);
        out.Float(location.m_MaxZ);
        out.Int(int32_t(location.m_Sectors.size()));
        for (size_t s = 0; s < location.m_Sectors.size(); ++s)
        {
            const PATH_SECTOR& sector = *location.m_Sectors[s];
            out.Float(sector.m_X0);
            out.Float(sector.m_Z0);
            out.Float(sector.m_X1);
            out.Float(sector.m_Z1);
            out.Float(sector.m_Plane.a);
            out.Float(sector.m_Plane.b);
            out.Float(sector.m_Plane.c);
            out.Float(sector.m_Plane.d);
            // The same count is repeated for every sector of the location; ImportSectors compares
            // each of them with the number of exits it has read there.
            out.Int(int32_t(exitsInOrder[l].size()));
            // The slot is fetched by the exit's present index but written at its reading position.
            // If the first exit read has index 1 and the second index 0, slot 1 goes out first,
            // then slot 0.
            for (const PATH_EXIT_LINK* exit : exitsInOrder[l])
                out.Float(sector.GetExitDistance(exit->m_ExitIndex));
            out.Int(int32_t(sector.m_Links.size()));
            for (size_t k = 0; k < sector.m_Links.size(); ++k)
            {
                const PATH_SECTOR_LINK& link = *sector.m_Links[k];
                out.Float(link.m_X0);
                out.Float(link.m_Z0);
                out.Float(link.m_X1);
                out.Float(link.m_Z1);
                out.Int(link.m_Flags);
                const PATH_SECTOR_LINK* twin = link.m_Twin;
                int32_t otherLocation = int32_t(l);
                if (link.IsExit())
                {
                    const auto& exit = static_cast<const PATH_EXIT_LINK&>(link);
                    // Gives -1 when the other location is not in the list; the twin search is then
                    // skipped and the link is refused below.
                    otherLocation = IndexOf(m_Locations, exit.m_OtherLocation);
                }
                int32_t twinSector = -1;
                int32_t twinLink = -1;
                if (twin && otherLocation >= 0)
                {
                    const PATH_LOCATION& far = *m_Locations[size_t(otherLocation)];
                    twinSector = IndexOf(far.m_Sectors, twin->m_Owner);
                    if (twinSector >= 0)
                        twinLink = IndexOf(far.m_Sectors[size_t(twinSector)]->m_Links, twin);
                }
                // Still -1 if any step failed: no twin set, an unknown other location, a twin
                // whose owner is not a sector there, or a twin missing from its owner's links.
                if (twinLink < 0)
                {
                    // A reader could not tell where such a link leads.
                    LogMessage("Pathfinding data not exported: link %d of sector %d of location %d has no twin",
                               int(k), int(s), int(l));
                    return false;
                }
                // Only exits have this word. A plain link's twin lies in the same location, and
                // the reader knows from the flags word, already written, whether to expect it.
                if (link.IsExit())
                    out.Int(otherLocation);
                out.Int(twinSector);
                out.Int(twinLink);
            }
        }
    }
    out.Int(m_RouteCount);
    if (m_RouteCount > 0)
    {
        const size_t n = size_t(m_RouteCount);
        // The table is reordered into a copy, since moving entries in place would overwrite some
        // not yet read, and the pathfinder's own table has to stay as it is.
        std::vector<PATH_ROUTE_ENTRY> ordered(n * n);
        for (size_t l = 0; l < n; ++l)
            for (size_t m = 0; m < n; ++m)
            {
                PATH_ROUTE_ENTRY entry = m_Routes[l * n + m];
                // The next exit is itself an exit number and must be renumbered along with the row
                // and column. With two exits read in reverse order, `routeNumber` is {1, 0}: the
                // entry at row 0, column 1 (index 1) moves to row 1, column 0 (index 2), and a
                // next of 1 becomes 0. A next outside the table becomes -1.
                entry.m_Next = (entry.m_Next >= 0 && size_t(entry.m_Next) < n) ? routeNumber[size_t(entry.m_Next)] : -1;
                ordered[size_t(routeNumber[l]) * n + size_t(routeNumber[m])] = entry;
            }
        for (const PATH_ROUTE_ENTRY& entry : ordered)
        {
            out.Float(entry.m_Distance);
            out.Int(entry.m_Next);
        }
    }
    return writer.Write(out.m_Bytes.data(), int64_t(out.m_Bytes.size())) == int64_t(out.m_Bytes.size());
}

// Clears the present graph first, so it is gone whether or not the import succeeds. Links name
// their twins by index, often ahead of where the twin is read, so everything is read first and the
// pointers are set afterwards. Any failure clears the half-built graph, reports the reason and
// returns false.
bool PATHFINDER::ImportSectors(BINARY_FILE& reader)
{
    Clear();
    std::string reason;
    bool ok = false;
    try
    {
        WORD_READER in(reader);
        std::vector<std::vector<STORED_LINK>> stored;
        // The lambda lets every check leave with a plain return, while the clearing and the report
        // stay in one place after it.
        ok = [&]() {
            int32_t locationCount = 0;
            if (!in.Count(locationCount, PATH_MAX_LOCATIONS, LOCATION_RECORD_BYTES))
                return Refuse(reason, "the location count does not fit the data", -1);
            stored.resize(size_t(locationCount));
            int exitTotal = 0;
            for (int l = 0; l < locationCount; ++l)
            {
                auto location = std::make_unique<PATH_LOCATION>();
                float bounds[4];
                // Unlike a sector's rectangle, the bounds may have equal minimum and maximum.
                if (!in.Floats(bounds, 4) || bounds[0] > bounds[2] || bounds[1] > bounds[3] ||
                    std::fabs(bounds[0]) > PATH_MAX_COORDINATE || std::fabs(bounds[1]) > PATH_MAX_COORDINATE ||
                    std::fabs(bounds[2]) > PATH_MAX_COORDINATE || std::fabs(bounds[3]) > PATH_MAX_COORDINATE)
                    return Refuse(reason, "the location bounds are not usable", l);
                location->m_MinX = bounds[0];
                location->m_MinZ = bounds[1];
                location->m_MaxX = bounds[2];
                location->m_MaxZ = bounds[3];
                int32_t sectorCount = 0;
                if (!in.Count(sectorCount, PATH_MAX_SECTORS_PER_LOCATION, SECTOR_RECORD_BYTES))
                    return Refuse(reason, "the sector count does not fit the data", l);
                PATH_LOCATION* added = AddLocation(std::move(location));
                added->m_Flags = PATH_LOCATION_INITIAL_FLAGS;
                // The counts are put aside because the location's exits are not all known yet.
                // With two sectors of one exit each, the first sector already states 2 distances
                // before any exit has been read.
                std::vector<int32_t> distanceCounts;
                for (int s = 0; s < sectorCount; ++s)
                {
                    float rectangle[4];
                    float plane[4];
                    if (!in.Floats(rectangle, 4) || !ValidRectangle(rectangle))
                        return Refuse(reason, "the sector rectangle is not usable", l, s);
                    if (!in.Floats(plane, 4))
                        return Refuse(reason, "the sector plane is not usable", l, s);
                    auto sector = std::make_unique<PATH_SECTOR>(rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
                    sector->m_Plane = PLANE(plane[0], plane[1], plane[2], plane[3]);
                    sector->m_Flags = PATH_AREA_REFRESHABLE;
                    int32_t distanceCount = 0;
                    if (!in.Count(distanceCount, PATH_MAX_EXIT_LINKS, WORD_BYTES))
                        return Refuse(reason, "the exit distance count does not fit the data", l, s);
                    sector->m_ExitDistances.resize(size_t(distanceCount));
                    // Exactly -1 is the one negative value allowed.
                    for (float& distance : sector->m_ExitDistances)
                        if (!in.Float(distance) || (distance < 0.0f && distance != -1.0f))
                            return Refuse(reason, "an exit distance is not usable", l, s);
                    distanceCounts.push_back(distanceCount);
                    int32_t linkCount = 0;
                    if (!in.Count(linkCount, PATH_MAX_LINKS_PER_SECTOR, LINK_RECORD_BYTES))
                        return Refuse(reason, "the link count does not fit the data", l, s);
                    PATH_SECTOR* owner = added->AddSector(std::move(sector));
                    for (int k = 0; k < linkCount; ++k)
                    {
                        float crossing[4];
                        int32_t flags = 0;
                        if (!in.Floats(crossing, 4) || !ValidRectangle(crossing))
                            return Refuse(reason, "the crossing rectangle is not usable", l, s, k);
                        // Unknown bits are refused before the flags are used. The exit bit decides
                        // whether another word follows, so a wrong reading here would shift
                        // everything after it.
                        if (!in.Int(flags) || (flags & ~STORED_LINK_FLAGS) != 0)
                            return Refuse(reason, "the link flags are not known", l, s, k);
                        STORED_LINK record;
                        std::unique_ptr<PATH_SECTOR_LINK> link;
                        if (flags & PATH_LINK_EXIT)
                        {
                            // The location may come later in the stream, so the index is only held
                            // against the count; the pointer is set in the later pass.
                            if (!in.Int(record.m_OtherLocation) || record.m_OtherLocation < 0 ||
                                record.m_OtherLocation >= locationCount)
                                return Refuse(reason, "the exit leads to no location", l, s, k);
                            link = std::make_unique<PATH_EXIT_LINK>(crossing[0], crossing[1], crossing[2], crossing[3]);
                        }
                        else
                        {
                            record.m_OtherLocation = l;
                            link = std::make_unique<PATH_SECTOR_LINK>(crossing[0], crossing[1], crossing[2], crossing[3]);
                        }
                        // Only negative indices can be refused here, as the twin's sector may not
                        // have been read. The upper limits are checked once all links exist.
                        if (!in.Int(record.m_TwinSector) || !in.Int(record.m_TwinLink) || record.m_TwinSector < 0 ||
                            record.m_TwinLink < 0)
                            return Refuse(reason, "the link has no twin", l, s, k);
                        link->m_Flags = flags;
                        record.m_Link = owner->AddLink(std::move(link));
                        if (flags & PATH_LINK_EXIT)
                        {
                            // The cast rests on the same flag that made the object a
                            // PATH_EXIT_LINK above. Adding exits to both lists as they are read
                            // gives them the order in which the writer put distances and routes.
                            auto* exit = static_cast<PATH_EXIT_LINK*>(record.m_Link);
                            added->AddExit(exit);
                            AddExitLink(exit);
                            ++exitTotal;
                        }
                        stored[size_t(l)].push_back(record);
                    }
                }
                // Each sector has one distance slot per exit of its location.
                for (size_t s = 0; s < distanceCounts.size(); ++s)
                    if (size_t(distanceCounts[s]) != added->m_Exits.size())
                        return Refuse(reason, "the exit distances do not match the exits", l, int(s));
            }

            if (exitTotal > PATH_MAX_EXIT_LINKS)
                return Refuse(reason, "there are too many exits", -1);
            int32_t routeCount = 0;
            // Equality with the exits counted also rules out a negative count.
            if (!in.Int(routeCount) || routeCount != exitTotal)
                return Refuse(reason, "the route table does not match the exits", -1);
            if (routeCount > 0)
            {
                // The table is square, so its size grows quickly: 1000 exits need 1000 * 1000 * 8
                // = 8,000,000 bytes. The data must hold all of it before the table is allocated.
                if (!in.Holds(int64_t(routeCount) * routeCount * ROUTE_ENTRY_BYTES))
                    return Refuse(reason, "the route table does not fit the data", -1);
                // Thrown so that a failed table allocation takes the same way out as a failed
                // vector or make_unique.
                if (!AllocateRouteTable(routeCount))
                    throw std::bad_alloc();
                for (int l = 0; l < routeCount; ++l)
                    for (int m = 0; m < routeCount; ++m)
                    {
                        PATH_ROUTE_ENTRY* entry = GetRoute(l, m);
                        if (!in.Float(entry->m_Distance) || !in.Int(entry->m_Next) ||
                            (entry->m_Distance < 0.0f && entry->m_Distance != -1.0f) || entry->m_Next < -1 ||
                            entry->m_Next >= routeCount)
                            return Refuse(reason, "a route entry is not usable", -1);
                    }
            }

            // Twins, owners and other areas, now that every link exists.
            for (size_t l = 0; l < stored.size(); ++l)
            {
                PATH_LOCATION& location = *m_Locations[l];
                // The stored records of a location form one flat list, so this index runs on
                // across its sectors. If the first sector has 3 links, the second sector's first
                // link is record 3.
                size_t next = 0;
                for (size_t s = 0; s < location.m_Sectors.size(); ++s)
                {
                    PATH_SECTOR& sector = *location.m_Sectors[s];
                    for (size_t k = 0; k < sector.m_Links.size(); ++k, ++next)
                    {
                        const STORED_LINK& record = stored[l][next];
                        PATH_LOCATION& far = *m_Locations[size_t(record.m_OtherLocation)];
                        // The casts to size_t are sound because negative indices were refused
                        // while reading.
                        if (size_t(record.m_TwinSector) >= far.m_Sectors.size() ||
                            size_t(record.m_TwinLink) >= far.m_Sectors[size_t(record.m_TwinSector)]->m_Links.size())
                            return Refuse(reason, "the twin link does not exist", int(l), int(s), int(k));
                        PATH_SECTOR_LINK* twin =
                            far.m_Sectors[size_t(record.m_TwinSector)]->m_Links[size_t(record.m_TwinLink)].get();
                        if (twin == record.m_Link || twin->IsExit() != record.m_Link->IsExit())
                            return Refuse(reason, "the twin link is the link itself or of another kind", int(l), int(s), int(k));
                        record.m_Link->m_Twin = twin;
                        record.m_Link->m_Owner = &sector;
                        if (record.m_Link->IsExit())
                            static_cast<PATH_EXIT_LINK*>(record.m_Link)->m_OtherLocation = &far;
                    }
                }
            }
            // A separate pass, because a twin's own twin and owner may be set later in the loop
            // above than the link that needs them. Each link must be its twin's twin: if A and B
            // name each other and C also names B, then C's way back leads to A and the data is
            // refused.
            for (const auto& location : m_Locations)
                for (const auto& sector : location->m_Sectors)
                    for (const auto& link : sector->m_Links)
                    {
                        if (link->m_Twin->m_Twin != link.get())
                            return Refuse(reason, "twin links do not lead back to each other", location->m_Index);
                        // The sector across the crossing is the twin's owner, which is why owners
                        // have to be in place for every link first.
                        link->m_Other = link->m_Twin->m_Owner;
                    }
            return true;
        }();
    }
    catch (const std::bad_alloc&)
    {
        // Locations and exits added before memory ran out are dropped, so no graph with unresolved
        // twins stays behind.
        Clear();
        APP_FRAME::ReportError("Error importing pathfinding data");
        return false;
    }
    if (!ok)
    {
        Clear();
        APP_FRAME::ReportError("Error importing pathfinding data\n%s\n", reason.c_str());
        return false;
    }
    ResetSearchMarks(PATH_RESET_ALL);
    m_SkipGeneration = true;
    return true;
}
