/*
 * Holds a Standard MIDI File in memory as one MidiEventList per track and converts it from and to
 * bytes, Binasc text and base64, with a hex dump as a further output. Every input ends in the
 * binary parser readSmf(std::istream&), and the text outputs are made from the bytes that
 * write(std::ostream&) produces. Two flags tell how the same events are held at the moment:
 * m_theTimeState (1 absolute, 0 delta ticks) and m_theTrackState (1 joined, 0 split). Writing and
 * time analysis convert the events in place, so they need a non-const object. Time lookups rest on
 * m_timemap, built by doTimeAnalysis on demand and marked stale when events are added.
 */
#include "MidiFile.h"

#include "Binasc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace smf {

namespace {

// Events for each declared track and the room for the events of one chunk,
// never more than what the input can still hold: a short header declaring
// 65535 tracks, or chunks declaring gigabytes, must not ask for gigabytes.
// The smallest event (a delta byte and a data byte under running status) takes
// two bytes, so all reservations of one read together stay within half the
// input's length in events (a megabyte's worth when the length is unknown).
constexpr int kTrackReservation = 10000;
// Stands in for the event budget when the stream cannot tell its length; 1 << 20 is 1048576
// events.
constexpr long kUnknownInputEvents = 1L << 20;

// Measures the rest of the input by seeking to its end and back, so the caller goes on reading
// where it was. -1 means the length is unknown, which readSmf answers with kUnknownInputEvents.
long bytesLeft(std::istream& input)
{
    const std::istream::pos_type here = input.tellg();
    if (here == std::istream::pos_type(-1))
        return -1;
    input.seekg(0, std::ios::end);
    const std::istream::pos_type end = input.tellg();
    input.seekg(here);
    if (end == std::istream::pos_type(-1) || end < here)
        return -1;
    return long(end - here);
}

} // namespace

// Starts with one empty list, so that track 0 can be used before anything is read or added. The
// reading constructors delegate here first and leave the outcome of the read in status().
MidiFile::MidiFile()
{
    m_events.push_back(new MidiEventList);
}

MidiFile::MidiFile(const std::string& filename) : MidiFile() { read(filename); }
MidiFile::MidiFile(std::istream& input) : MidiFile() { read(input); }

MidiFile::MidiFile(const MidiFile& other) { copyFrom(other); }

// m_events is still empty here, so the release inside takeFrom has nothing to delete.
MidiFile::MidiFile(MidiFile&& other) { takeFrom(other); }

MidiFile::~MidiFile() { releaseTracks(); }

MidiFile& MidiFile::operator=(const MidiFile& other)
{
    // copyFrom starts by deleting this object's own tracks; without the test, a self-assignment
    // would destroy the events it is about to copy.
    if (this != &other)
        copyFrom(other);
    return *this;
}

MidiFile& MidiFile::operator=(MidiFile&& other)
{
    if (this != &other)
        takeFrom(other);
    return *this;
}

// Deletes the lists and with them the events they own. Afterwards there is no list at all, not
// even track 0, so a caller that goes on using the object must put lists back, as clear and
// readSmf do.
void MidiFile::releaseTracks()
{
    for (MidiEventList* track : m_events)
        delete track;
    m_events.clear();
}

void MidiFile::copyFrom(const MidiFile& other)
{
    releaseTracks();
    m_events.reserve(other.m_events.size());
    for (const MidiEventList* track : other.m_events)
        m_events.push_back(new MidiEventList(*track));
    m_ticksPerQuarterNote = other.m_ticksPerQuarterNote;
    m_theTrackState = other.m_theTrackState;
    m_theTimeState = other.m_theTimeState;
    m_readFileName = other.m_readFileName;
    m_timemapvalid = other.m_timemapvalid;
    m_timemap = other.m_timemap;
    m_rwstatus = other.m_rwstatus;
    // Note pairs have to be formed among the copied events, not those of the source, so the flag
    // is dropped first and linkEventPairs sets it again once it has paired the copies.
    m_linkedEventsQ = false;
    if (other.m_linkedEventsQ)
        linkEventPairs();
}

void MidiFile::takeFrom(MidiFile& other)
{
    releaseTracks();
    m_events = std::move(other.m_events);
    // The source gets a fresh empty list, so it still has a track 0 after its lists have moved
    // here. The events themselves are not copied: pointers and links to them stay good under the
    // new owner.
    other.m_events.clear();
    other.m_events.push_back(new MidiEventList);
    m_linkedEventsQ = other.m_linkedEventsQ;
    other.m_linkedEventsQ = false;
    m_ticksPerQuarterNote = other.m_ticksPerQuarterNote;
    m_theTrackState = other.m_theTrackState;
    m_theTimeState = other.m_theTimeState;
    m_readFileName = other.m_readFileName;
    m_timemapvalid = other.m_timemapvalid;
    m_timemap = other.m_timemap;
    m_rwstatus = other.m_rwstatus;
}

// ---------------------------------------------------------------- reading

bool MidiFile::read(const std::string& filename)
{
    m_timemapvalid = false;
    setFilename(filename);
    m_rwstatus = true;
    std::ifstream input(filename, std::ios::in | std::ios::binary);
    if (!input.is_open()) {
        m_rwstatus = false;
        return false;
    }
    return read(input);
}

// Decides by the first byte: 'M' can begin the "MThd" of a binary file, anything else is taken as
// Binasc text and converted into a memory stream first. The result of that conversion must begin
// with 'M' too, otherwise the input was neither form. peek leaves the byte in place for readSmf to
// check again.
bool MidiFile::read(std::istream& input)
{
    m_rwstatus = true;
    if (input.peek() != 'M') {
        std::stringstream binary;
        Binasc converter;
        converter.writeToBinary(binary, input);
        binary.seekg(0, std::ios::beg);
        if (binary.peek() != 'M') {
            std::cerr << "Bad MIDI data input" << std::endl;
            m_rwstatus = false;
            return false;
        }
        m_rwstatus = readSmf(binary);
        return m_rwstatus;
    }
    m_rwstatus = readSmf(input);
    return m_rwstatus;
}

bool MidiFile::readSmf(const std::string& filename)
{
    m_timemapvalid = false;
    setFilename(filename);
    m_rwstatus = true;
    std::ifstream input(filename, std::ios::in | std::ios::binary);
    if (!input.is_open()) {
        m_rwstatus = false;
        return false;
    }
    return readSmf(input);
}

// The decoded bytes go through read, not readSmf, so base64 that wraps Binasc text is accepted as
// well.
bool MidiFile::readBase64(const std::string& base64data)
{
    std::stringstream stream;
    stream << base64Decode(base64data);
    return read(stream);
}

bool MidiFile::readBase64(std::istream& input)
{
    std::ostringstream text;
    text << input.rdbuf();
    return readBase64(text.str());
}

bool MidiFile::status() const { return m_rwstatus; }
const char* MidiFile::getFilename() const { return m_readFileName.c_str(); }

// Keeps what follows the last '/': "songs/a.mid" gives "a.mid", and a path without a slash is kept
// whole. The name serves the error messages and getFilename, not the opening of files.
void MidiFile::setFilename(const std::string& path)
{
    const size_t slash = path.rfind('/');
    m_readFileName = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns false in every case, so that readSmf can report the error, clear the status and leave in
// a single return statement.
bool MidiFile::failUnexpectedEnd(const char* expectation)
{
    std::cerr << "In file " << m_readFileName << ": unexpected end of file." << std::endl;
    std::cerr << expectation << std::endl;
    m_rwstatus = false;
    return false;
}

// Parses header, division and then each track chunk in file order. A failed check of the
// signature, header size, format or track count returns before clear, so the tracks held until
// then survive it; a failure further on leaves the tracks read so far, with status() false.
bool MidiFile::readSmf(std::istream& input)
{
    m_rwstatus = true;

    static const char kHeader[4] = {'M', 'T', 'h', 'd'};
    static const char* const kHeaderMissing[4] = {
        "Expecting 'M' at first byte, but found nothing.",
        "Expecting 'T' at second byte, but found nothing.",
        "Expecting 'h' at third byte, but found nothing.",
        "Expecting 'd' at fourth byte, but found nothing.",
    };
    static const char* const kHeaderWrong[4] = {
        "Expecting 'M' at first byte but got '",
        "Expecting 'T' at second byte but got '",
        "Expecting 'h' at third byte but got '",
        "Expecting 'd' at fourth byte but got '",
    };
    for (int i = 0; i < 4; ++i) {
        const int c = input.get();
        if (c == EOF)
            return failUnexpectedEnd(kHeaderMissing[i]);
        if (c != kHeader[i]) {
            std::cerr << "File " << m_readFileName << " is not a MIDI file" << std::endl;
            std::cerr << kHeaderWrong[i] << char(c) << "'" << std::endl;
            m_rwstatus = false;
            return false;
        }
    }

    // Despite its name the helper takes the most significant byte first, as the file stores it, so
    // 00 00 00 06 gives 6. At the end of the input it returns 0, which this test rejects as well.
    const unsigned long headerSize = readLittleEndian4Bytes(input);
    if (headerSize != 6) {
        std::cerr << "File " << m_readFileName << " is not a MIDI 1.0 Standard MIDI file." << std::endl;
        std::cerr << "The header size is " << headerSize << " bytes." << std::endl;
        m_rwstatus = false;
        return false;
    }

    const int format = readLittleEndian2Bytes(input);
    if (format != 0 && format != 1) {
        std::cerr << "Error: cannot handle a type-" << format << " MIDI file" << std::endl;
        m_rwstatus = false;
        return false;
    }

    const int trackCount = readLittleEndian2Bytes(input);
    if (format == 0 && trackCount != 1) {
        std::cerr << "Error: Type 0 MIDI file can only contain one track" << std::endl;
        std::cerr << "Instead track count is: " << trackCount << std::endl;
        m_rwstatus = false;
        return false;
    }

    // clear resets the states to split and absolute and drops the time map, but leaves one empty
    // list behind. That list has to go, because the loop below adds exactly one list per declared
    // track.
    clear();
    releaseTracks();
    const long left = bytesLeft(input);
    long budget = left < 0 ? kUnknownInputEvents : left / 2; // events still to hand out
    // Every track gets an equal first share, and the rest of the budget goes to the larger chunks
    // later. With 100000 bytes left and 2 tracks the budget is 50000 events, each track gets 10000
    // and 30000 remain. With 1000 bytes left each gets 250 and nothing remains. The test for 0
    // tracks avoids a division by zero.
    const int perTrack = trackCount == 0 ? 0 : int(std::min<long>(kTrackReservation, budget / trackCount));
    budget -= long(perTrack) * trackCount;
    m_events.reserve(size_t(trackCount));
    for (int i = 0; i < trackCount; ++i)
        m_events.push_back(new MidiEventList(perTrack));

    const int division = readLittleEndian2Bytes(input);
    // A clear top bit means ticks per quarter note. A set one means frames per second, stored
    // negated in the high byte, and ticks per frame in the low byte: 0xE728 gives 256 - 0xE7 = 25
    // frames times 0x28 = 40 ticks, so 1000 is stored, which is ticks per second.
    if ((division & 0x8000) == 0) {
        m_ticksPerQuarterNote = division;
    } else {
        const int framesPerSecond = 256 - ((division >> 8) & 0xFF);
        if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) {
            std::cerr << "Warning: unknown FPS: " << framesPerSecond << std::endl;
            std::cerr << "Using non-standard FPS: " << framesPerSecond << std::endl;
        }
        m_ticksPerQuarterNote = framesPerSecond * (division & 0xFF);
    }

    static const char kTrack[4] = {'M', 'T', 'r', 'k'};
    static const char* const kTrackMissing[4] = {
        "Expecting 'M' at first byte in track, but found nothing.",
        "Expecting 'T' at second byte in track, but found nothing.",
        "Expecting 'r' at third byte in track, but found nothing.",
        "Expecting 'k' at fourth byte in track, but found nothing.",
    };
    static const char* const kTrackWrong[4] = {
        "Expecting 'M' at first byte in track but got '",
        "Expecting 'T' at second byte in track but got '",
        "Expecting 'r' at third byte in track but got '",
        "Expecting 'k' at fourth byte in track but got '",
    };
    // One buffer serves all events; extractMidiData empties it at the start of each call, so its
    // capacity is reused.
    std::vector<uchar> bytes;
    for (int track = 0; track < trackCount; ++track) {
        for (int i = 0; i < 4; ++i) {
            const int c = input.get();
            if (c == EOF)
                return failUnexpectedEnd(kTrackMissing[i]);
            if (c != kTrack[i]) {
                std::cerr << "File " << m_readFileName << " is not a MIDI file" << std::endl;
                std::cerr << kTrackWrong[i] << char(c) << "'" << std::endl;
                m_rwstatus = false;
                return false;
            }
        }
        // The chunk size serves the reservation alone and does not bound the reading: a track ends
        // at its end-of-track event. Continuing the example above, a chunk of 60000 bytes wants
        // 30000 events, gets them, and takes the 20000 beyond its first share from the budget,
        // leaving 10000 for later chunks.
        const unsigned long chunkSize = readLittleEndian4Bytes(input);
        const long wanted = long(chunkSize / 2);
        const long granted = std::min(wanted, perTrack + budget);
        if (granted > perTrack) {
            budget -= granted - perTrack;
            m_events[size_t(track)]->reserve(int(granted));
        }

        // Running status and time start afresh in each track; a status carried over from the
        // previous track would let a chunk begin with a bare data byte.
        uchar runningCommand = 0;
        long long runningTick = 0;
        while (!input.eof()) {
            const unsigned long delta = readVLValue(input);
            if (!extractMidiData(input, bytes, runningCommand)) {
                m_rwstatus = false;
                return false;
            }
            // The file stores distances between events while the list gets absolute ticks, hence
            // the running sum. It is 64 bits wide so that the limit can be tested before the value
            // is narrowed to int.
            runningTick += (long long)delta;
            if (runningTick > INT_MAX) {
                // Ticks are ints everywhere else; a wrapped tick would be a
                // plainly wrong (negative) time.
                std::cerr << "Error: tick value " << runningTick << " in track " << track
                          << " is too large." << std::endl;
                m_rwstatus = false;
                return false;
            }
            // The list takes over the pointer and deletes the event later, so it must not be
            // deleted here.
            MidiEvent* event = new MidiEvent(int(runningTick), track, bytes);
            m_events[size_t(track)]->push_back_no_copy(event);
            // FF 2F is the end-of-track event. It is stored in the list like the others before the
            // loop ends, and the next bytes must then be the following "MTrk".
            if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x2F)
                break;
        }
    }

    m_theTimeState = 1;
    // Numbers the events in file order while the lists are still as read, the numbers running on
    // from one track into the next.
    markSequence();
    return m_rwstatus;
}

// Returns 0 at the end of the input, which cannot be told from a real zero byte. Callers therefore
// have to look at m_rwstatus before they use the value.
int MidiFile::readByte(std::istream& input)
{
    const int c = input.get();
    if (c == EOF) {
        std::cerr << "Error: unexpected end of file." << std::endl;
        m_rwstatus = false;
        return 0;
    }
    return c & 0xFF;
}

// Reads up to five bytes and stops after the first one whose top bit is clear. Bytes not reached
// stay zero, which unpackVLV takes as ended. The result 0 can also mean failure, with m_rwstatus
// false.
unsigned long MidiFile::readVLValue(std::istream& input)
{
    uchar b[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        b[i] = uchar(readByte(input));
        if (!m_rwstatus)
            return 0;
        if ((b[i] & 0x80) == 0)
            break;
    }
    return unpackVLV(b[0], b[1], b[2], b[3], b[4]);
}

// Joins the low seven bits of each byte, most significant group first, up to and including the
// first byte with a clear top bit. 81 48 gives (1 << 7) | 0x48 = 200. If all five bytes have the
// top bit set there is no end to the number, and the read is marked as failed.
unsigned long MidiFile::unpackVLV(uchar a, uchar b, uchar c, uchar d, uchar e)
{
    const uchar bytes[5] = {a, b, c, d, e};
    if ((a & 0x80) == 0)
        return a;
    int count = 0;
    for (int i = 1; i < 5; ++i) {
        if ((bytes[i] & 0x80) == 0) {
            count = i + 1;
            break;
        }
    }
    if (count == 0) {
        std::cerr << "VLV number is too large" << std::endl;
        m_rwstatus = false;
        return 0;
    }
    unsigned long value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 7) | (bytes[i] & 0x7F);
    return value;
}

// Shifts the earlier bytes up, so the first byte read becomes the most significant, whatever the
// name says. The end of the input gives 0 without touching m_rwstatus; the reader notices through
// the value or through its next read.
unsigned long MidiFile::readLittleEndian4Bytes(std::istream& input)
{
    unsigned long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = input.get();
        if (c == EOF) {
            std::cerr << "Error: unexpected end of file." << std::endl;
            return 0;
        }
        value = (value << 8) | unsigned(c & 0xFF);
    }
    return value;
}

unsigned short MidiFile::readLittleEndian2Bytes(std::istream& input)
{
    unsigned value = 0;
    for (int i = 0; i < 2; ++i) {
        const int c = input.get();
        if (c == EOF) {
            std::cerr << "Error: unexpected end of file." << std::endl;
            return 0;
        }
        value = (value << 8) | unsigned(c & 0xFF);
    }
    return (unsigned short)value;
}

// Reads one event after its delta time and leaves its message in bytes, always with an explicit
// status byte in front. runningCommand is kept by the caller between the calls for one track and
// remembers the last status. Returns 1 for a complete message and 0 on an error; some errors here
// do not clear m_rwstatus, so the caller does it on 0.
int MidiFile::extractMidiData(std::istream& input, std::vector<uchar>& bytes, uchar& runningCommand)
{
    bytes.clear();
    const int first = input.get();
    if (first == EOF) {
        std::cerr << "Error: unexpected end of file." << std::endl;
        return 0;
    }
    uchar byte = uchar(first);
    bool running = false;
    // A set top bit marks a status byte. Otherwise the byte is already the first data byte of a
    // message that reuses the previous status: after 90 3C 40, the bytes 3E 40 give the message 90
    // 3E 40. Zero means that the track has had no status yet.
    if (byte & 0x80) {
        runningCommand = byte;
    } else {
        if (runningCommand == 0) {
            std::cerr << "Error: running command with no previous command" << std::endl;
            return 0;
        }
        // Messages from F0 up carry a length or no data at all, so a bare data byte after one of
        // them has no meaning and ends the read. The stored status is not reset by them, which is
        // how they are recognized here.
        if (runningCommand >= 0xF0) {
            std::cerr << "Error: running status not permitted with meta and sysex"
                      << " event." << std::endl;
            std::cerr << "Byte is 0x" << std::hex << int(byte) << std::dec << std::endl;
            return 0;
        }
        running = true;
    }
    bytes.push_back(runningCommand);
    if (running)
        bytes.push_back(byte);

    const auto next = [&](uchar& out) {
        out = uchar(readByte(input));
        return m_rwstatus;
    };

    switch (runningCommand & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0:
    case 0xC0: case 0xD0: {
        // Statuses Cn and Dn take one data byte, the others in this group two. The loop counts
        // what is already in bytes behind the status, so under running status it reads one byte
        // fewer, and none for Cn and Dn.
        const int total = ((runningCommand & 0xF0) == 0xC0 || (runningCommand & 0xF0) == 0xD0) ? 1 : 2;
        while (int(bytes.size()) - 1 < total) {
            uchar data;
            if (!next(data))
                return 0;
            if (data & 0x80) {
                std::cerr << "MIDI data byte too large: " << int(data) << std::endl;
                m_rwstatus = false;
                return 0;
            }
            bytes.push_back(data);
        }
        return 1;
    }
    default:
        break;
    }

    // The length is read but not kept in bytes: a stored sysex event is its status byte followed
    // by the data. write computes the length again from the event's size, so the two methods must
    // agree on this form.
    if (runningCommand == 0xF0 || runningCommand == 0xF7) {
        const unsigned long length = readVLValue(input);
        if (!m_rwstatus)
            return 0;
        // The bytes are appended one by one instead of sizing the buffer by the declared length. A
        // length larger than the input then fails at the end of the data and never allocates what
        // it claims.
        for (unsigned long i = 0; i < length; ++i) {
            uchar data;
            if (!next(data))
                return 0;
            bytes.push_back(data);
        }
        return 1;
    }

    if (runningCommand == 0xFF) {
        uchar type;
        if (!next(type))
            return 0;
        bytes.push_back(type);
        // Unlike for sysex, the length bytes of a meta event stay in bytes, because write copies
        // meta events as they are. Four bytes is the limit, good for lengths up to 0x0FFFFFFF; the
        // count is tested before a fifth could be stored beyond the array.
        uchar length[4] = {0, 0, 0, 0};
        int count = 0;
        for (;;) {
            if (!next(length[count]))
                return 0;
            bytes.push_back(length[count]);
            ++count;
            if ((length[count - 1] & 0x80) == 0)
                break;
            if (count == 4) {
                std::cerr << "Error: cannot handle large VLVs" << std::endl;
                m_rwstatus = false;
                return 0;
            }
        }
        const unsigned long size = unpackVLV(length[0], length[1], length[2], length[3]);
        for (unsigned long i = 0; i < size; ++i) {
            uchar data;
            if (!next(data))
                return 0;
            bytes.push_back(data);
        }
        return 1;
    }

    // Other system messages are their status byte alone.
    return 1;
}

// ---------------------------------------------------------------- tracks and events

MidiEventList& MidiFile::operator[](int track) { return *m_events[size_t(track)]; }
const MidiEventList& MidiFile::operator[](int track) const { return *m_events[size_t(track)]; }
int MidiFile::getTrackCount() const { return int(m_events.size()); }
int MidiFile::getNumTracks() const { return getTrackCount(); }
int MidiFile::size() const { return getTrackCount(); }
MidiEvent& MidiFile::getEvent(int track, int index) { return (*m_events[size_t(track)])[index]; }
const MidiEvent& MidiFile::getEvent(int track, int index) const { return (*m_events[size_t(track)])[index]; }
int MidiFile::getEventCount(int track) const { return m_events[size_t(track)]->size(); }
int MidiFile::getNumEvents(int track) const { return getEventCount(track); }

// Reserves room without adding events. A count that is not above the present number of events is
// ignored.
void MidiFile::allocateEvents(int track, int count)
{
    if (count > getEventCount(track))
        m_events[size_t(track)]->reserve(count);
}

void MidiFile::removeEmpties()
{
    for (MidiEventList* track : m_events)
        track->removeEmpties();
}

int MidiFile::getTicksPerQuarterNote() const { return m_ticksPerQuarterNote; }
int MidiFile::getTPQ() const { return m_ticksPerQuarterNote; }
void MidiFile::setTicksPerQuarterNote(int ticks) { m_ticksPerQuarterNote = ticks; }
void MidiFile::setTPQ(int ticks) { m_ticksPerQuarterNote = ticks; }
void MidiFile::setMillisecondTicks() { m_ticksPerQuarterNote = 0xE728; }

// ---------------------------------------------------------------- tick and track states

void MidiFile::absoluteTicks() { makeAbsoluteTicks(); }
void MidiFile::deltaTicks() { makeDeltaTicks(); }

// Replaces each delta by the running sum within its track: 0, 10, 5 becomes 0, 10, 15. The state
// test matters for correctness too, since summing ticks that are already absolute would spoil
// them.
void MidiFile::makeAbsoluteTicks()
{
    if (m_theTimeState == 1)
        return;
    for (MidiEventList* track : m_events) {
        long long running = 0;
        for (int i = 0; i < track->size(); ++i) {
            running += (*track)[i].tick;
            (*track)[i].tick = int(running);
        }
    }
    m_theTimeState = 1;
}

// Inverse of makeAbsoluteTicks: 0, 10, 15 becomes 0, 10, 5. The first event keeps its tick, which
// is its distance from zero. A track out of order gives a negative delta; it is reported but still
// stored, so that makeAbsoluteTicks can restore the original ticks.
void MidiFile::makeDeltaTicks()
{
    if (m_theTimeState == 0)
        return;
    for (MidiEventList* track : m_events) {
        if (track->size() == 0)
            continue;
        int previous = (*track)[0].tick;
        for (int i = 1; i < track->size(); ++i) {
            const int absolute = (*track)[i].tick;
            const int delta = absolute - previous;
            if (delta < 0) {
                std::cerr << "Error: negative delta tick value: " << delta << std::endl;
                std::cerr << "Timestamps must be sorted first"
                          << " (use MidiFile::sortTracks() before writing)." << std::endl;
            }
            (*track)[i].tick = delta;
            previous = absolute;
        }
    }
    m_theTimeState = 0;
}

bool MidiFile::isAbsoluteTicks() const { return m_theTimeState == 1; }
bool MidiFile::isDeltaTicks() const { return m_theTimeState == 0; }
int MidiFile::getTickState() const { return m_theTimeState; }

// Moves the events of all tracks into one list sorted by time. Each event keeps its own track
// number, from which splitTracks can later restore the tracks. A single track needs no moving,
// just the change of state.
void MidiFile::joinTracks()
{
    if (m_theTrackState == 1)
        return;
    if (getTrackCount() == 1) {
        m_theTrackState = 1;
        return;
    }
    long total = 0;
    for (MidiEventList* track : m_events)
        total += track->size();
    MidiEventList* joined = new MidiEventList(int(total * 1.1 + 32));
    // Deltas count from the previous event of the same track and cannot be compared between
    // tracks, so the ticks must be absolute before merging and sorting. If the caller had deltas,
    // they are computed anew along the joined list.
    const bool wasDelta = m_theTimeState == 0;
    makeAbsoluteTicks();
    for (MidiEventList* track : m_events) {
        for (int i = 0; i < track->size(); ++i)
            joined->push_back_no_copy(&(*track)[i]);
        // The joined list owns the events from here on. The old list has to let go of its
        // pointers, or deleting it would delete the events too.
        track->detach();
    }
    // Deletes the emptied lists, drops the time map and puts one new list in place, which the next
    // two lines exchange for the joined one.
    clear_no_deallocate();
    delete m_events[0];
    m_events[0] = joined;
    sortTracks();
    if (wasDelta)
        makeDeltaTicks();
    m_theTrackState = 1;
}

// Deals the events of the joined list out to lists chosen by their track field, 0 up to the
// highest number found; numbers without events give empty tracks. Pointers are moved, so addresses
// and links stay good, and events keep the order they had in the joined list.
void MidiFile::splitTracks()
{
    if (m_theTrackState == 0)
        return;
    const bool wasDelta = m_theTimeState == 0;
    makeAbsoluteTicks();
    MidiEventList* joined = m_events.empty() ? nullptr : m_events[0];
    int highest = 0;
    if (joined)
        for (int i = 0; i < joined->size(); ++i)
            highest = std::max(highest, (*joined)[i].track);
    if (!joined || joined->size() == 0 || highest <= 0)
        return;
    std::vector<MidiEventList*> split;
    split.reserve(size_t(highest + 1));
    for (int i = 0; i <= highest; ++i)
        split.push_back(new MidiEventList);
    for (int i = 0; i < joined->size(); ++i) {
        MidiEvent* event = &(*joined)[i];
        // A negative track number cannot be used as an index, so such events go to track 0.
        split[size_t(std::max(0, event->track))]->push_back_no_copy(event);
    }
    // The split lists hold the same pointers by now; detaching first keeps the delete from
    // destroying the events.
    joined->detach();
    delete joined;
    m_events = std::move(split);
    if (wasDelta)
        makeDeltaTicks();
    m_theTrackState = 0;
}

bool MidiFile::hasJoinedTracks() const { return m_theTrackState == 1; }
bool MidiFile::hasSplitTracks() const { return m_theTrackState == 0; }
int MidiFile::getTrackState() const { return m_theTrackState; }

// While the tracks are joined, the list index no longer tells where an event belongs, so the
// event's own track field is asked. The version without a track argument looks in list 0, where
// the joined events are.
int MidiFile::getSplitTrack(int track, int index) const
{
    if (hasSplitTracks())
        return track;
    return getEvent(track, index).track;
}

int MidiFile::getSplitTrack(int index) const
{
    if (hasSplitTracks())
        return 0;
    return getEvent(0, index).track;
}

// Tells how many tracks the file has once split, without splitting it. For joined tracks this is
// the highest track number plus one, so events marked 0 and 3 give 4.
int MidiFile::getTrackCountAsType1()
{
    if (hasSplitTracks())
        return getTrackCount();
    int highest = 0;
    for (int i = 0; i < getEventCount(0); ++i)
        highest = std::max(highest, getEvent(0, i).track);
    return highest + 1;
}

// Delta ticks are distances, not positions, and ordering by them would scramble the track, so the
// call is refused with a warning and nothing changes in that mode.
void MidiFile::sortTracks()
{
    if (m_theTimeState != 1) {
        std::cerr << "Warning: Sorting only allowed in absolute tick mode.";
        return;
    }
    for (MidiEventList* track : m_events)
        track->sort();
}

bool MidiFile::trackExists(int track) const
{
    if (track >= 0 && track < getTrackCount())
        return true;
    std::cerr << "Warning: track " << track << " does not exist." << std::endl;
    return false;
}

void MidiFile::sortTrack(int track)
{
    if (!trackExists(track))
        return;
    m_events[size_t(track)]->sort();
}

// Each track begins with the number returned for the one before, so the numbering continues
// through the whole file.
void MidiFile::markSequence()
{
    int sequence = 1;
    for (MidiEventList* track : m_events)
        sequence = track->markSequence(sequence);
}

void MidiFile::markSequence(int track, int start)
{
    if (!trackExists(track))
        return;
    m_events[size_t(track)]->markSequence(start);
}

void MidiFile::clearSequence()
{
    for (MidiEventList* track : m_events)
        track->clearSequence();
}

void MidiFile::clearSequence(int track)
{
    if (!trackExists(track))
        return;
    m_events[size_t(track)]->clearSequence();
}

int MidiFile::linkNotePairs()
{
    int pairs = 0;
    for (MidiEventList* track : m_events)
        pairs += track->linkNotePairs();
    m_linkedEventsQ = true;
    return pairs;
}

int MidiFile::linkEventPairs() { return linkNotePairs(); }

void MidiFile::clearLinks()
{
    for (MidiEventList* track : m_events)
        track->clearLinks();
    m_linkedEventsQ = false;
}

// ---------------------------------------------------------------- durations and time

int MidiFile::getFileDurationInTicks()
{
    const bool wasDelta = m_theTimeState == 0;
    makeAbsoluteTicks();
    int longest = 0;
    for (MidiEventList* track : m_events)
        if (track->size() > 0)
            longest = std::max(longest, track->back().tick);
    if (wasDelta)
        makeDeltaTicks();
    return longest;
}

double MidiFile::getFileDurationInQuarters()
{
    return double(getFileDurationInTicks()) / m_ticksPerQuarterNote;
}

// Uses the seconds fields that doTimeAnalysis writes into the events, hence the call to
// buildTimeMapIfNeeded first. As above, the last event of each track has to be its latest.
double MidiFile::getFileDurationInSeconds()
{
    if (!buildTimeMapIfNeeded())
        return -1.0;
    const bool wasDelta = m_theTimeState == 0;
    makeAbsoluteTicks();
    double longest = 0.0;
    for (MidiEventList* track : m_events)
        if (track->size() > 0)
            longest = std::max(longest, track->back().seconds);
    if (wasDelta)
        makeDeltaTicks();
    return longest;
}

bool MidiFile::buildTimeMapIfNeeded()
{
    if (!m_timemapvalid)
        doTimeAnalysis();
    return m_timemapvalid;
}

// Walks all events in time order, gives each its time in seconds and records one map entry per
// distinct tick. The tracks are joined for this, since a tempo change in one track applies to all
// the others.
void MidiFile::doTimeAnalysis()
{
    const bool wasSplit = hasSplitTracks();
    const bool wasDelta = isDeltaTicks();
    makeAbsoluteTicks();
    joinTracks();

    MidiEventList& events = *m_events[0];
    m_timemap.clear();
    m_timemap.reserve(size_t(events.size()) + 10);

    // 120 beats per minute holds until the first tempo event. With 480 ticks per quarter note a
    // tick lasts 60 / (480 * 120) s, so tick 480 falls at 0.5 s.
    double secondsPerTick = 60.0 / (m_ticksPerQuarterNote * 120.0);
    double current = 0.0;
    int lastTick = 0;
    for (int i = 0; i < events.size(); ++i) {
        MidiEvent& event = events[i];
        event.seconds = current;
        // Events on the same tick share the time and the map entry of the first of them. That
        // keeps the ticks in the map strictly rising, which the searches and the division in the
        // interpolation need.
        if (i == 0 || event.tick > lastTick) {
            current += (event.tick - lastTick) * secondsPerTick;
            event.seconds = current;
            m_timemap.push_back(_TickTime{event.tick, current});
            lastTick = event.tick;
        }
        // The tempo changes after the event's own time has been fixed, so it affects later ticks
        // alone. If the event at tick 480 in the example above sets 60 beats per minute, tick 960
        // falls at 0.5 + 1.0 = 1.5 s.
        if (event.isTempo())
            secondsPerTick = event.getTempoSPT(m_ticksPerQuarterNote);
    }

    if (wasDelta)
        makeDeltaTicks();
    if (wasSplit)
        splitTracks();
    // Has to come last: joinTracks clears the flag through clear_no_deallocate, so setting it
    // earlier could be undone.
    m_timemapvalid = true;
}

// Looks for a map entry with exactly this tick and interpolates between its neighbours otherwise.
// A tick before the first or after the last event has no pair of neighbours and gives -1.0.
double MidiFile::getTimeInSeconds(int tick)
{
    if (!buildTimeMapIfNeeded())
        return -1.0;
    const auto found = std::lower_bound(m_timemap.begin(), m_timemap.end(), tick,
                                        [](const _TickTime& entry, int t) { return entry.tick < t; });
    if (found != m_timemap.end() && found->tick == tick)
        return found->seconds;
    return linearSecondInterpolationAtTick(tick);
}

double MidiFile::getTimeInSeconds(int track, int index)
{
    return getTimeInSeconds(getEvent(track, index).tick);
}

// Counterpart of getTimeInSeconds on the other field of the same map. The result is a double
// because a time between two entries can fall between two ticks.
double MidiFile::getAbsoluteTickTime(double seconds)
{
    if (!buildTimeMapIfNeeded())
        return -1.0;
    const auto found = std::lower_bound(m_timemap.begin(), m_timemap.end(), seconds,
                                        [](const _TickTime& entry, double s) { return entry.seconds < s; });
    if (found != m_timemap.end() && found->seconds == seconds)
        return found->tick;
    return linearTickInterpolationAtSecond(seconds);
}

namespace {

// The map is sorted on both fields, so one walk serves both directions. The
// search starts from the nearer end because lookups while playing cluster at
// the start and the end of a file.
template <typename From, typename To>
double interpolateTimeMap(const std::vector<_TickTime>& map, double x, From _TickTime::*from, To _TickTime::*to)
{
    // Tested before back() is used any further, since an empty map has no last entry. Values
    // beyond the last entry are not extrapolated.
    if (map.empty() || x < 0.0 || x > map.back().*from)
        return -1.0;
    const int last = int(map.size()) - 1;
    // Either walk leaves k at the last entry that is not above x, or at -1 if x lies before the
    // first one.
    int k = -1;
    if (x < map.back().*from / 2.0) {
        for (int i = 0; i <= last && map[size_t(i)].*from <= x; ++i)
            k = i;
    } else {
        for (int i = last; i >= 0; --i) {
            if (map[size_t(i)].*from <= x) {
                k = i;
                break;
            }
        }
    }
    // Interpolation needs an entry on both sides; without this test, k + 1 would run past the end
    // of the map.
    if (k < 0 || k == last)
        return -1.0;
    const _TickTime& a = map[size_t(k)];
    const _TickTime& b = map[size_t(k) + 1];
    if (a.*from == x)
        return a.*to;
    // Takes the same share of the way in the target field as x has covered in the source field.
    // Between (0, 0.0 s) and (480, 0.5 s), tick 240 gives 240 * 0.5 / 480 = 0.25 s.
    return a.*to + (x - a.*from) * (b.*to - a.*to) / (b.*from - a.*from);
}

} // namespace

double MidiFile::linearSecondInterpolationAtTick(int tick)
{
    if (!buildTimeMapIfNeeded())
        return -1.0;
    return interpolateTimeMap(m_timemap, tick, &_TickTime::tick, &_TickTime::seconds);
}

double MidiFile::linearTickInterpolationAtSecond(double seconds)
{
    if (!buildTimeMapIfNeeded())
        return -1.0;
    return interpolateTimeMap(m_timemap, seconds, &_TickTime::seconds, &_TickTime::tick);
}

// ---------------------------------------------------------------- writing

bool MidiFile::write(const std::string& filename)
{
    std::ofstream out(filename, std::ios::out | std::ios::binary);
    if (!out.is_open()) {
        std::cerr << "Error: could not write: " << filename << std::endl;
        return false;
    }
    m_rwstatus = write(out);
    return m_rwstatus;
}

// The other output methods get their bytes here. The events are turned to delta ticks in place,
// because that is what the file stores, and back to absolute at the end if they were so before.
// The tracks are written as they are held now: joined tracks go out as a single one.
bool MidiFile::write(std::ostream& out)
{
    const bool wasAbsolute = isAbsoluteTicks();
    if (wasAbsolute)
        makeDeltaTicks();

    out << "MThd";
    writeBigEndianULong(out, 6);
    // One track makes a type 0 file, any other number type 1, which matches the readSmf rule that
    // type 0 has exactly one track.
    writeBigEndianUShort(out, (unsigned short)(getTrackCount() == 1 ? 0 : 1));
    writeBigEndianUShort(out, (unsigned short)getTrackCount());
    writeBigEndianUShort(out, (unsigned short)(m_ticksPerQuarterNote & 0xFFFF));

    // A chunk states its length before its data, so each track is built in memory first. clear
    // keeps the capacity for the next track.
    std::vector<uchar> buffer;
    for (MidiEventList* track : m_events) {
        buffer.clear();
        buffer.reserve(123456);
        for (int i = 0; i < track->size(); ++i) {
            MidiEvent& event = (*track)[i];
            // A reader such as readSmf stops at the first end-of-track event, and one in the
            // middle of a list would hide what follows. Those in the list are therefore passed
            // over, and the closing event is added after the loop.
            if (event.empty() || event.isEndOfTrack())
                continue;
            writeVLValue(event.tick, buffer);
            // The list holds sysex messages without their length, so it is inserted here behind
            // the status byte; size - 1 leaves that byte out of the count. All other events, meta
            // events with their length included, are stored just as the file needs them.
            if (event[0] == 0xF0 || event[0] == 0xF7) {
                buffer.push_back(event[0]);
                writeVLValue(long(event.size()) - 1, buffer);
                buffer.insert(buffer.end(), event.begin() + 1, event.end());
            } else {
                buffer.insert(buffer.end(), event.begin(), event.end());
            }
        }
        const size_t n = buffer.size();
        if (!(n >= 3 && buffer[n - 3] == 0xFF && buffer[n - 2] == 0x2F)) {
            // A delta time of 0 followed by the end-of-track meta event with length 0.
            static const uchar kEnd[4] = {0x00, 0xFF, 0x2F, 0x00};
            buffer.insert(buffer.end(), kEnd, kEnd + 4);
        }
        out << "MTrk";
        writeBigEndianULong(out, (unsigned long)buffer.size());
        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size()));
    }

    if (wasAbsolute)
        makeAbsoluteTicks();
    return true;
}

// Renders the file in binary first and has Binasc translate it, so the text describes the very
// bytes that write would give.
bool MidiFile::writeBinasc(std::ostream& out)
{
    std::stringstream binary;
    m_rwstatus = write(binary);
    if (!m_rwstatus)
        return false;
    Binasc converter;
    converter.setMidiOn();
    binary.seekg(0, std::ios::beg);
    converter.readFromBinary(out, binary);
    return true;
}

bool MidiFile::writeBinascWithComments(std::ostream& out)
{
    std::stringstream binary;
    m_rwstatus = write(binary);
    if (!m_rwstatus)
        return false;
    Binasc converter;
    converter.setMidiOn();
    converter.setCommentsOn();
    binary.seekg(0, std::ios::beg);
    converter.readFromBinary(out, binary);
    return true;
}

bool MidiFile::writeBinasc(const std::string& filename)
{
    std::ofstream out(filename);
    if (!out.is_open()) {
        std::cerr << "Error: could not write: " << filename << std::endl;
        return false;
    }
    m_rwstatus = writeBinasc(out);
    return m_rwstatus;
}

bool MidiFile::writeBinascWithComments(const std::string& filename)
{
    std::ofstream out(filename);
    if (!out.is_open()) {
        std::cerr << "Error: could not write: " << filename << std::endl;
        return false;
    }
    m_rwstatus = writeBinascWithComments(out);
    return m_rwstatus;
}

// Takes a non-const MidiFile because writing switches the ticks to deltas and back.
std::ostream& operator<<(std::ostream& out, MidiFile& midifile)
{
    midifile.writeBinascWithComments(out);
    return out;
}

// A width of 0 or less gives one unbroken line without a newline. Otherwise every line, the last
// one included, ends in a newline; base64Decode skips these, so both forms can be read back.
bool MidiFile::writeBase64(std::ostream& out, int width)
{
    std::stringstream binary;
    const bool ok = write(binary);
    if (!ok)
        return false;
    const std::string encoded = base64Encode(binary.str());
    if (width <= 0) {
        out << encoded;
        return true;
    }
    const size_t w = size_t(width);
    for (size_t i = 0; i < encoded.size(); i += w)
        out << encoded.substr(i, w) << '\n';
    return true;
}

bool MidiFile::writeBase64(const std::string& filename, int width)
{
    std::ofstream out(filename, std::ios::out | std::ios::binary);
    if (!out.is_open()) {
        std::cerr << "Error: could not write: " << filename << std::endl;
        return false;
    }
    m_rwstatus = writeBase64(out, width);
    return m_rwstatus;
}

std::string MidiFile::getBase64(int width)
{
    std::ostringstream out;
    if (!writeBase64(out, width))
        return std::string();
    return out.str();
}

// Writes two lowercase digits per byte, separated by spaces. width counts bytes per line, not
// characters: a negative one means 25, and 0 puts everything on one line without a final newline.
bool MidiFile::writeHex(std::ostream& out, int width)
{
    std::stringstream binary;
    write(binary);
    const std::string bytes = binary.str();
    if (width < 0)
        width = 25;
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        out << kDigits[b >> 4] << kDigits[b & 0x0F];
        // Leaves before a separator is written, so no space or line break trails the last byte;
        // the final newline is added once, after the loop.
        if (i + 1 == bytes.size())
            break;
        if (width > 0 && (i + 1) % size_t(width) == 0)
            out << '\n';
        else
            out << ' ';
    }
    if (width > 0)
        out << '\n';
    return true;
}

bool MidiFile::writeHex(const std::string& filename, int width)
{
    std::ofstream out(filename);
    if (!out.is_open()) {
        std::cerr << "Error: could not write: " << filename << std::endl;
        return false;
    }
    m_rwstatus = writeHex(out, width);
    return m_rwstatus;
}

const std::string MidiFile::encodeLookup =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its six-bit value, or to -1 outside the alphabet. It reads encodeLookup,
// so it must stay below it: statics in one source file are initialized in the order of their
// definition.
const std::vector<int> MidiFile::decodeLookup = [] {
    std::vector<int> table(256, -1);
    for (size_t i = 0; i < encodeLookup.size(); ++i)
        table[uchar(encodeLookup[i])] = int(i);
    return table;
}();

// Turns each three bytes into four characters of six bits each, so "MTh" becomes "TVRo". One or
// two bytes left at the end are padded to four characters, which is why the reserved size rounds
// the groups up.
std::string MidiFile::base64Encode(const std::string& input)
{
    std::string output;
    output.reserve((input.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= input.size(); i += 3) {
        const unsigned v = (uchar(input[i]) << 16) | (uchar(input[i + 1]) << 8) | uchar(input[i + 2]);
        output += encodeLookup[(v >> 18) & 63];
        output += encodeLookup[(v >> 12) & 63];
        output += encodeLookup[(v >> 6) & 63];
        output += encodeLookup[v & 63];
    }
    const size_t rest = input.size() - i;
    // The missing bytes count as zero bits and '=' replaces the characters that would hold nothing
    // else: "M" gives "TQ==" and "MT" gives "TVQ=".
    if (rest == 1) {
        const unsigned v = uchar(input[i]) << 16;
        output += encodeLookup[(v >> 18) & 63];
        output += encodeLookup[(v >> 12) & 63];
        output += "==";
    } else if (rest == 2) {
        const unsigned v = (uchar(input[i]) << 16) | (uchar(input[i + 1]) << 8);
        output += encodeLookup[(v >> 18) & 63];
        output += encodeLookup[(v >> 12) & 63];
        output += encodeLookup[(v >> 6) & 63];
        output += '=';
    }
    return output;
}

// Collects six bits per character and puts out a byte whenever eight are there. Characters outside
// the alphabet, such as line breaks, are skipped, and the first '=' ends the data. Bits left over
// that do not fill a byte are dropped.
std::string MidiFile::base64Decode(const std::string& input)
{
    std::string output;
    output.reserve(input.size() / 4 * 3);
    unsigned value = 0;
    int bits = 0;
    for (const char c : input) {
        if (c == '=')
            break;
        const int d = decodeLookup[uchar(c)];
        if (d < 0)
            continue;
        // Older bits may be shifted out at the top; those have already been written, as fewer than
        // eight pending bits remain after each step.
        value = (value << 6) | unsigned(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            output += char((value >> bits) & 0xFF);
        }
    }
    return output;
}

// Four groups of seven bits hold at most 0x0FFFFFFF. A value outside the range is reported and
// replaced by that maximum, FF FF FF 7F, so the output still has a well-formed number in this
// place.
void MidiFile::writeVLValue(long value, std::vector<uchar>& outdata)
{
    if (value < 0 || value > 0x0FFFFFFF) {
        std::cerr << "Error: number too large to convert to VLV" << std::endl;
        static const uchar kMax[4] = {0xFF, 0xFF, 0xFF, 0x7F};
        outdata.insert(outdata.end(), kMax, kMax + 4);
        return;
    }
    uchar buffer[4];
    const int count = makeVLV(buffer, int(value));
    outdata.insert(outdata.end(), buffer, buffer + count);
}

// Writes number in groups of seven bits, the most significant first, with the top bit set on all
// but the last, and returns how many bytes it used. 200 gives the groups 0x48 and 1, written as 81
// 48. buffer must have room for four bytes.
int MidiFile::makeVLV(uchar* buffer, int number)
{
    if (number < 0 || number > 0x0FFFFFFF) {
        std::cerr << "Error: Meta-message size too large to handle" << std::endl;
        buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0;
        return 1;
    }
    uchar groups[4];
    int count = 0;
    unsigned value = unsigned(number);
    // The test stands at the end so that 0 still gives one byte. The groups come out lowest first
    // and are reversed below.
    do {
        groups[count++] = uchar(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    for (int i = 0; i < count; ++i)
        buffer[i] = uchar(groups[count - 1 - i] | (i + 1 < count ? 0x80 : 0));
    return count;
}

namespace {

std::ostream& writeBytes(std::ostream& out, const uchar* bytes, int count, bool bigEndian)
{
    // Bytes arrive least significant first.
    for (int i = 0; i < count; ++i)
        out.put(char(bytes[bigEndian ? count - 1 - i : i]));
    return out;
}

// Copies the value as it lies in memory, so the bytes are least significant first only on a
// little-endian host, as writeBytes expects. The float and double writers use it; integers go
// through writeLow.
template<typename T>
std::ostream& writeValue(std::ostream& out, T value, bool bigEndian)
{
    uchar bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // The board and the development machines are little endian.
    return writeBytes(out, bytes, int(sizeof(T)), bigEndian);
}

// Takes the low count bytes by shifting, which works the same on any host. count must not exceed
// 4, the size of the array. With bigEndian set, 6 in four bytes comes out as 00 00 00 06.
std::ostream& writeLow(std::ostream& out, unsigned long value, int count, bool bigEndian)
{
    uchar bytes[4];
    for (int i = 0; i < count; ++i)
        bytes[i] = uchar((value >> (8 * i)) & 0xFF);
    return writeBytes(out, bytes, count, bigEndian);
}

} // namespace

std::ostream& MidiFile::writeLittleEndianUShort(std::ostream& out, unsigned short v) { return writeLow(out, v, 2, false); }
std::ostream& MidiFile::writeBigEndianUShort(std::ostream& out, unsigned short v) { return writeLow(out, v, 2, true); }
// The cast to the unsigned type keeps the two's complement pattern, so -2 is written as FE FF here
// and as FF FE by the big-endian version.
std::ostream& MidiFile::writeLittleEndianShort(std::ostream& out, short v) { return writeLow(out, (unsigned short)v, 2, false); }
std::ostream& MidiFile::writeBigEndianShort(std::ostream& out, short v) { return writeLow(out, (unsigned short)v, 2, true); }
std::ostream& MidiFile::writeLittleEndianULong(std::ostream& out, unsigned long v) { return writeLow(out, v, 4, false); }
std::ostream& MidiFile::writeBigEndianULong(std::ostream& out, unsigned long v) { return writeLow(out, v, 4, true); }
// Four bytes are written even where long has eight; the upper half is dropped.
std::ostream& MidiFile::writeLittleEndianLong(std::ostream& out, long v) { return writeLow(out, (unsigned long)v, 4, false); }
std::ostream& MidiFile::writeBigEndianLong(std::ostream& out, long v) { return writeLow(out, (unsigned long)v, 4, true); }
std::ostream& MidiFile::writeLittleEndianFloat(std::ostream& out, float v) { return writeValue(out, v, false); }
std::ostream& MidiFile::writeBigEndianFloat(std::ostream& out, float v) { return writeValue(out, v, true); }
std::ostream& MidiFile::writeLittleEndianDouble(std::ostream& out, double v) { return writeValue(out, v, false); }
std::ostream& MidiFile::writeBigEndianDouble(std::ostream& out, double v) { return writeValue(out, v, true); }

// ---------------------------------------------------------------- editing

void MidiFile::clear()
{
    releaseTracks();
    m_events.push_back(new MidiEventList);
    m_timemap.clear();
    m_timemapvalid = false;
    m_theTrackState = 0;
    m_theTimeState = 1;
}

void MidiFile::erase() { clear(); }

// Empties the object without destroying the events: each list lets go of its pointers before it is
// deleted. The caller must already hold them elsewhere, as joinTracks does. The two state flags
// are left to the caller.
void MidiFile::clear_no_deallocate()
{
    for (MidiEventList* track : m_events) {
        track->detach();
        delete track;
    }
    m_events.clear();
    m_events.push_back(new MidiEventList);
    m_timemap.clear();
    m_timemapvalid = false;
}

int MidiFile::addTrack()
{
    m_events.push_back(new MidiEventList(kTrackReservation));
    return getTrackCount() - 1;
}

// Returns the index of the last track, so after adding three tracks to one the result is 3 and the
// new ones are 1 to 3.
int MidiFile::addTrack(int count)
{
    for (int i = 0; i < count; ++i)
        m_events.push_back(new MidiEventList(kTrackReservation));
    return getTrackCount() - 1;
}

int MidiFile::addTracks(int count) { return addTrack(count); }

// The last remaining track cannot be deleted, and an index out of range is ignored. The tracks
// behind the deleted one move down by one index.
void MidiFile::deleteTrack(int track)
{
    if (track < 0 || track >= getTrackCount() || getTrackCount() == 1)
        return;
    delete m_events[size_t(track)];
    m_events.erase(m_events.begin() + track);
}

// Merges copies of both tracks' events into track1, in time order, and removes track2. Indexes out
// of range or twice the same track leave everything as it is. The ticks are made absolute for the
// sorting, as in joinTracks.
void MidiFile::mergeTracks(int track1, int track2)
{
    const int count = getTrackCount();
    if (track1 < 0 || track2 < 0 || track1 >= count || track2 >= count || track1 == track2)
        return;
    const bool wasDelta = isDeltaTicks();
    makeAbsoluteTicks();
    MidiEventList* merged = new MidiEventList;
    MidiEventList& first = *m_events[size_t(track1)];
    MidiEventList& second = *m_events[size_t(track2)];
    merged->reserve(first.size() + second.size());
    for (int i = 0; i < first.size(); ++i)
        merged->push_back(first[i]);
    for (int i = 0; i < second.size(); ++i) {
        const int index = merged->push_back(second[i]);
        (*merged)[index].track = track1;
    }
    merged->sort();
    delete m_events[size_t(track1)];
    m_events[size_t(track1)] = merged;
    delete m_events[size_t(track2)];
    m_events.erase(m_events.begin() + track2);
    // The lists from track2 on have moved down one place, so their events get the new index. This
    // also covers the merged list when track1 is above track2: after merging 0 into 2 it stands at
    // index 1, and its events change from 2 to 1.
    for (int t = track2; t < getTrackCount(); ++t)
        for (int i = 0; i < m_events[size_t(t)]->size(); ++i)
            (*m_events[size_t(t)])[i].track = t;
    if (wasDelta)
        makeDeltaTicks();
}

// Puts events without a channel (empty ones and those with a status from F0 up) into track 0 and
// those of channel n into track n + 1. Joining first brings the events into one time-ordered
// sequence, and dealing them out in that order keeps each new track sorted.
void MidiFile::splitTracksByChannel()
{
    joinTracks();
    const bool wasDelta = isDeltaTicks();
    makeAbsoluteTicks();
    MidiEventList* joined = m_events[0];
    int highest = 0;
    for (int i = 0; i < joined->size(); ++i) {
        const MidiEvent& event = (*joined)[i];
        if (!event.empty() && event[0] < 0xF0)
            highest = std::max(highest, event[0] & 0x0F);
    }
    std::vector<MidiEventList*> tracks;
    // One more than the highest channel number plus the track without a channel: if channel 9 is
    // the highest, 11 lists are made and its events go to list 10.
    for (int i = 0; i < highest + 2; ++i)
        tracks.push_back(new MidiEventList);
    for (int i = 0; i < joined->size(); ++i) {
        MidiEvent* event = &(*joined)[i];
        if (event->empty() || (*event)[0] >= 0xF0)
            tracks[0]->push_back_no_copy(event);
        else
            tracks[size_t(((*event)[0] & 0x0F) + 1)]->push_back_no_copy(event);
    }
    joined->detach();
    delete joined;
    m_events = std::move(tracks);
    if (wasDelta)
        makeDeltaTicks();
    m_theTrackState = 0;
}

// The builder methods below end here. The event goes to the end of the list whatever its tick, so
// a track filled out of order needs sortTracks before writing. tick is stored as given and must
// fit the present tick mode, and track must be an existing index. The returned pointer belongs to
// the list and must not be deleted.
MidiEvent* MidiFile::appendNew(int track, int tick, const std::vector<uchar>& bytes)
{
    MidiEvent* event = new MidiEvent(tick, track, bytes);
    m_events[size_t(track)]->push_back_no_copy(event);
    m_timemapvalid = false;
    return event;
}

MidiEvent* MidiFile::addEvent(int track, int tick, std::vector<uchar>& bytes)
{
    return appendNew(track, tick, bytes);
}

// The list keeps its own copy, and the result points to that, not to the argument. In joined mode
// everything goes to list 0 while the event's track field still names its track. A track number
// without a list makes at() throw.
MidiEvent* MidiFile::addEvent(MidiEvent& event)
{
    const int target = hasJoinedTracks() ? 0 : event.track;
    MidiEventList* list = m_events.at(size_t(target));
    m_timemapvalid = false;
    const int index = list->push_back(event);
    return &(*list)[index];
}

MidiEvent* MidiFile::addEvent(int track, MidiEvent& event)
{
    MidiEventList* list = m_events.at(size_t(hasJoinedTracks() ? 0 : track));
    m_timemapvalid = false;
    const int index = list->push_back(event);
    (*list)[index].track = track;
    return &(*list)[index];
}

// Builds FF, the type, the length as a variable-length number and then the content, the form in
// which the reader stores meta events too. The reserved 6 extra bytes are FF, the type and up to
// four for the length. Types are limited to seven bits by the mask.
MidiEvent* MidiFile::addMetaEvent(int track, int tick, int type, std::vector<uchar>& content)
{
    std::vector<uchar> bytes;
    bytes.reserve(content.size() + 6);
    bytes.push_back(0xFF);
    bytes.push_back(uchar(type & 0x7F));
    uchar length[4];
    const int count = makeVLV(length, content.size() > size_t(INT_MAX) ? -1 : int(content.size()));
    bytes.insert(bytes.end(), length, length + count);
    bytes.insert(bytes.end(), content.begin(), content.end());
    return appendNew(track, tick, bytes);
}

MidiEvent* MidiFile::addMetaEvent(int track, int tick, int type, const std::string& text)
{
    std::vector<uchar> content(text.begin(), text.end());
    return addMetaEvent(track, tick, type, content);
}

MidiEvent* MidiFile::addText(int track, int tick, const std::string& t) { return addMetaEvent(track, tick, 1, t); }
MidiEvent* MidiFile::addCopyright(int track, int tick, const std::string& t) { return addMetaEvent(track, tick, 2, t); }
MidiEvent* MidiFile::addTrackName(int track, int tick, const std::string& t) { return addMetaEvent(track, tick, 3, t); }
MidiEvent* MidiFile::addInstrumentName(int track, int tick, const std::string& t) { return addMetaEvent(track, tick, 4, t); }
MidiEvent* MidiFile::addLyric(int track, int tick, const std::string& t) { return addMetaEvent(track, tick, 5, t); }
MidiEvent* MidiFile::addMarker(int track, int tick, const std::string& t) { return addMetaEvent(track, tick, 6, t); }
MidiEvent* MidiFile::addCue(int track, int tick, const std::string& t) { return addMetaEvent(track, tick, 7, t); }

MidiEvent* MidiFile::addTempo(int track, int tick, double bpm)
{
    MidiMessage message;
    message.setTempo(bpm);
    return appendNew(track, tick, message);
}

MidiEvent* MidiFile::addTimeSignature(int track, int tick, int top, int bottom, int clocksPerClick,
                                      int num32ndsPerQuarter)
{
    MidiMessage message;
    message.makeTimeSignature(top, bottom, clocksPerClick, num32ndsPerQuarter);
    return appendNew(track, tick, message);
}

MidiEvent* MidiFile::addCompoundTimeSignature(int track, int tick, int top, int bottom, int clocksPerClick,
                                              int num32ndsPerQuarter)
{
    return addTimeSignature(track, tick, top, bottom, clocksPerClick, num32ndsPerQuarter);
}

MidiEvent* MidiFile::addNoteOn(int track, int tick, int channel, int key, int velocity)
{
    MidiMessage message;
    message.makeNoteOn(channel, key, velocity);
    return appendNew(track, tick, message);
}

MidiEvent* MidiFile::addNoteOff(int track, int tick, int channel, int key, int velocity)
{
    MidiMessage message;
    message.makeNoteOff(channel, key, velocity);
    return appendNew(track, tick, message);
}

MidiEvent* MidiFile::addNoteOff(int track, int tick, int channel, int key)
{
    MidiMessage message;
    message.makeNoteOff(channel, key);
    return appendNew(track, tick, message);
}

MidiEvent* MidiFile::addController(int track, int tick, int channel, int number, int value)
{
    MidiMessage message;
    message.makeController(channel, number, value);
    return appendNew(track, tick, message);
}

MidiEvent* MidiFile::addPatchChange(int track, int tick, int channel, int patch)
{
    MidiMessage message;
    message.makePatchChange(channel, patch);
    return appendNew(track, tick, message);
}

MidiEvent* MidiFile::addTimbre(int track, int tick, int channel, int patch)
{
    return addPatchChange(track, tick, channel, patch);
}

MidiEvent* MidiFile::addSustain(int track, int tick, int channel, int value)
{
    // Controller 64 is the sustain pedal in the MIDI standard; the On and Off variants send its
    // end values 127 and 0.
    return addController(track, tick, channel, 64, value);
}

MidiEvent* MidiFile::addSustainPedal(int track, int tick, int channel, int value)
{
    return addSustain(track, tick, channel, value);
}

MidiEvent* MidiFile::addSustainOn(int track, int tick, int channel) { return addSustain(track, tick, channel, 127); }
MidiEvent* MidiFile::addSustainPedalOn(int track, int tick, int channel) { return addSustainOn(track, tick, channel); }
MidiEvent* MidiFile::addSustainOff(int track, int tick, int channel) { return addSustain(track, tick, channel, 0); }
MidiEvent* MidiFile::addSustainPedalOff(int track, int tick, int channel) { return addSustainOff(track, tick, channel); }

// Maps -1..+1 to the 14-bit range 0..16383 with the centre at 8192. An amount of 0 gives 8192.5,
// cut to 8192 and sent as 00 40; +1 gives 16384.5, limited to 16383. A channel outside 0..15 is
// moved to the nearer end.
MidiEvent* MidiFile::addPitchBend(int track, int tick, int channel, double amount)
{
    const int status = 0xE0 | std::min(15, std::max(0, channel));
    double scaled = (amount + 1) * 8192 + 0.5;
    // Limited before the conversion: an amount far outside -1..+1 (or not a
    // number) must not reach an out-of-range int conversion.
    if (!(scaled >= 0.0))
        scaled = 0.0;
    const int value = scaled > 16383.0 ? 16383 : int(scaled);
    // The low seven bits go first, then the high seven, as the pitch bend message requires.
    std::vector<uchar> bytes = {uchar(status), uchar(value & 0x7F), uchar((value >> 7) & 0x7F)};
    return appendNew(track, tick, bytes);
}

// Sets the range with four controller events at the same tick and returns the last one. The sign
// of semitones is ignored, and anything above 24 becomes 24 with a warning.
MidiEvent* MidiFile::setPitchBendRange(int track, int tick, int channel, double semitones)
{
    double range = std::fabs(semitones);
    int whole = 24;
    int cents = 0;
    if (range > 24) {
        std::cerr << "Warning: pitch bend range is too large: " << range << std::endl;
        std::cerr << "Setting to 24." << std::endl;
    } else {
        whole = int(range);
        // The fraction is given in hundredths of a semitone, rounded: 2.5 gives whole 2 and cents
        // 50.
        cents = int((range - whole) * 100 + 0.5);
    }
    // Controllers 101 and 100 select registered parameter 0, the pitch bend range. They must come
    // before controllers 6 and 38, which set the semitones and cents of whichever parameter is
    // selected at that moment.
    addController(track, tick, channel, 101, 0);
    addController(track, tick, channel, 100, 0);
    addController(track, tick, channel, 6, whole);
    return addController(track, tick, channel, 38, cents);
}

} // namespace smf
