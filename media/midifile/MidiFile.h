/*
 * Keeps a MIDI file in memory as a list of tracks and declares the operations that read, edit,
 * time and write it. Input and output work on named files as well as on open streams. Two state
 * fields record how tracks are laid out and how ticks are counted, so a caller must know the
 * current state before relying on a tick or a track number. Times in seconds depend on the ticks
 * per quarter note and on the tempo events, and the time map keeps them between calls under a
 * validity flag.
 */
#pragma once

#include "MidiEventList.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace smf {

// One entry of the time map: a distinct event tick and its time in seconds.
struct _TickTime {
    int tick;
    double seconds;
};

// A Standard MIDI File in memory: tracks of events, the ticks per quarter
// note, the track state (split or joined), the tick state (absolute or delta)
// and the time map of the tempo changes.
class MidiFile {
public:
    MidiFile();
    // A constructor has no result to return, so status() is the place to ask about success. Being
    // explicit, it keeps a plain string from turning into a MidiFile unnoticed.
    explicit MidiFile(const std::string& filename);
    explicit MidiFile(std::istream& input);
    MidiFile(const MidiFile& other);
    // Since this is not noexcept, a std::vector<MidiFile> copies its elements instead of moving
    // them when it grows.
    MidiFile(MidiFile&& other);
    // The tracks are held by raw pointer, which a compiler-made destructor or copy would not
    // follow, so the destructor, both copies and both moves are declared by hand.
    ~MidiFile();

    MidiFile& operator=(const MidiFile& other);
    MidiFile& operator=(MidiFile&& other);

    // ---- reading
    bool read(const std::string& filename);
    bool read(std::istream& input);
    bool readSmf(const std::string& filename);
    bool readSmf(std::istream& input);
    bool readBase64(const std::string& base64data);
    bool readBase64(std::istream& input);
    bool status() const;
    const char* getFilename() const;
    void setFilename(const std::string& path);

    // ---- writing
    bool write(const std::string& filename);
    bool write(std::ostream& out);
    bool writeBinasc(const std::string& filename);
    bool writeBinasc(std::ostream& out);
    bool writeBinascWithComments(const std::string& filename);
    bool writeBinascWithComments(std::ostream& out);
    bool writeBase64(const std::string& filename, int width = 0);
    bool writeBase64(std::ostream& out, int width = 0);
    std::string getBase64(int width = 0);
    bool writeHex(const std::string& filename, int width = 25);
    bool writeHex(std::ostream& out, int width = 25);

    // ---- tracks and events
    MidiEventList& operator[](int track);
    const MidiEventList& operator[](int track) const;
    int getTrackCount() const;
    int getNumTracks() const;
    int size() const;
    MidiEvent& getEvent(int track, int index);
    const MidiEvent& getEvent(int track, int index) const;
    int getEventCount(int track) const;
    int getNumEvents(int track) const;
    void allocateEvents(int track, int count);
    void removeEmpties();

    int getTicksPerQuarterNote() const;
    int getTPQ() const;
    void setTicksPerQuarterNote(int ticks);
    void setTPQ(int ticks);
    void setMillisecondTicks();

    void clear();
    void erase();
    void clear_no_deallocate();
    int addTrack();
    int addTrack(int count);
    int addTracks(int count);
    void deleteTrack(int track);
    void mergeTracks(int track1, int track2);
    void splitTracksByChannel();

    // ---- tick and track states
    void absoluteTicks();
    void makeAbsoluteTicks();
    // Delta ticks count from the event before: absolute ticks 0, 120, 180 become 0, 120, 60. The
    // events must be in tick order for the differences not to be negative.
    void deltaTicks();
    void makeDeltaTicks();
    bool isAbsoluteTicks() const;
    bool isDeltaTicks() const;
    int getTickState() const;
    void joinTracks();
    void splitTracks();
    bool hasJoinedTracks() const;
    bool hasSplitTracks() const;
    int getTrackState() const;
    int getSplitTrack(int track, int index) const;
    int getSplitTrack(int index) const;
    int getTrackCountAsType1();

    void sortTracks();
    void sortTrack(int track);
    void markSequence();
    void markSequence(int track, int start = 1);
    void clearSequence();
    void clearSequence(int track);

    int linkNotePairs();
    int linkEventPairs();
    void clearLinks();

    // ---- durations and time
    int getFileDurationInTicks();
    // The duration and time queries are not const, so they cannot be called through a const
    // MidiFile, and a caller should not assume that they leave its state alone.
    double getFileDurationInQuarters();
    double getFileDurationInSeconds();
    void doTimeAnalysis();
    double getTimeInSeconds(int tick);
    // With two arguments the first is a track; in the overload with one argument it is a tick.
    double getTimeInSeconds(int track, int index);
    double getAbsoluteTickTime(double seconds);
    double linearTickInterpolationAtSecond(double seconds);
    double linearSecondInterpolationAtTick(int tick);

    // ---- adding events
    MidiEvent* addEvent(int track, int tick, std::vector<uchar>& bytes);
    // The event is a non-const reference, so it must be a named object; a temporary does not bind.
    MidiEvent* addEvent(MidiEvent& event);
    MidiEvent* addEvent(int track, MidiEvent& event);
    MidiEvent* addMetaEvent(int track, int tick, int type, std::vector<uchar>& content);
    MidiEvent* addMetaEvent(int track, int tick, int type, const std::string& text);
    MidiEvent* addText(int track, int tick, const std::string& text);
    MidiEvent* addCopyright(int track, int tick, const std::string& text);
    MidiEvent* addTrackName(int track, int tick, const std::string& text);
    MidiEvent* addInstrumentName(int track, int tick, const std::string& text);
    MidiEvent* addLyric(int track, int tick, const std::string& text);
    MidiEvent* addMarker(int track, int tick, const std::string& text);
    MidiEvent* addCue(int track, int tick, const std::string& text);
    MidiEvent* addTempo(int track, int tick, double bpm);
    // The defaults mean one metronome click per quarter note, which is 24 MIDI clocks, and the
    // usual eight 32nd notes to a quarter.
    MidiEvent* addTimeSignature(int track, int tick, int top, int bottom, int clocksPerClick = 24,
                                int num32ndsPerQuarter = 8);
    MidiEvent* addCompoundTimeSignature(int track, int tick, int top, int bottom, int clocksPerClick = 24,
                                        int num32ndsPerQuarter = 8);
    MidiEvent* addNoteOn(int track, int tick, int channel, int key, int velocity);
    MidiEvent* addNoteOff(int track, int tick, int channel, int key, int velocity);
    MidiEvent* addNoteOff(int track, int tick, int channel, int key);
    MidiEvent* addController(int track, int tick, int channel, int number, int value);
    MidiEvent* addPatchChange(int track, int tick, int channel, int patch);
    MidiEvent* addTimbre(int track, int tick, int channel, int patch);
    MidiEvent* addSustain(int track, int tick, int channel, int value);
    MidiEvent* addSustainPedal(int track, int tick, int channel, int value);
    MidiEvent* addSustainOn(int track, int tick, int channel);
    MidiEvent* addSustainPedalOn(int track, int tick, int channel);
    MidiEvent* addSustainOff(int track, int tick, int channel);
    MidiEvent* addSustainPedalOff(int track, int tick, int channel);
    MidiEvent* addPitchBend(int track, int tick, int channel, double amount);
    // Standard MIDI sets this range through a series of controller messages, so the one pointer
    // returned cannot stand for the whole series.
    MidiEvent* setPitchBendRange(int track, int tick, int channel, double semitones);

    // ---- byte readers and writers
    int readByte(std::istream& input);
    unsigned long readVLValue(std::istream& input);
    // Variable-length values hold seven bits per byte, highest group first, with the high bit set
    // on each byte but the last: 200 is 0x81 0x48. Five groups give 35 bits, enough for a 32-bit
    // number.
    unsigned long unpackVLV(uchar a = 0, uchar b = 0, uchar c = 0, uchar d = 0, uchar e = 0);
    unsigned long readLittleEndian4Bytes(std::istream& input);
    unsigned short readLittleEndian2Bytes(std::istream& input);
    // Running status lets an event leave out a command byte equal to the previous one. The
    // reference lets the caller carry that byte from one call to the next.
    int extractMidiData(std::istream& input, std::vector<uchar>& bytes, uchar& runningCommand);

    static std::string base64Encode(const std::string& input);
    static std::string base64Decode(const std::string& input);
    void writeVLValue(long value, std::vector<uchar>& outdata);
    // The buffer's size is not passed, so the caller must provide the room: a 32-bit number can
    // need five bytes.
    int makeVLV(uchar* buffer, int number);

    // These helpers are static and need no MidiFile object. The numbers in the chunk headers of a
    // Standard MIDI File are big-endian.
    static std::ostream& writeLittleEndianUShort(std::ostream& out, unsigned short value);
    static std::ostream& writeBigEndianUShort(std::ostream& out, unsigned short value);
    static std::ostream& writeLittleEndianShort(std::ostream& out, short value);
    static std::ostream& writeBigEndianShort(std::ostream& out, short value);
    static std::ostream& writeLittleEndianULong(std::ostream& out, unsigned long value);
    static std::ostream& writeBigEndianULong(std::ostream& out, unsigned long value);
    static std::ostream& writeLittleEndianLong(std::ostream& out, long value);
    static std::ostream& writeBigEndianLong(std::ostream& out, long value);
    static std::ostream& writeLittleEndianFloat(std::ostream& out, float value);
    static std::ostream& writeBigEndianFloat(std::ostream& out, float value);
    static std::ostream& writeLittleEndianDouble(std::ostream& out, double value);
    static std::ostream& writeBigEndianDouble(std::ostream& out, double value);

protected:
    static const std::string encodeLookup;
    static const std::vector<int> decodeLookup;

private:
    void releaseTracks();
    void copyFrom(const MidiFile& other);
    void takeFrom(MidiFile& other);
    bool buildTimeMapIfNeeded();
    bool failUnexpectedEnd(const char* expectation);
    // False, with a warning, for a track number the file does not have.
    bool trackExists(int track) const;
    MidiEvent* appendNew(int track, int tick, const std::vector<uchar>& bytes);

    // Copying this vector alone would make two files share the same lists, so an independent copy
    // needs a new MidiEventList for each track.
    std::vector<MidiEventList*> m_events;
    // At 120 ticks an eighth note lasts 60; at 120 beats per minute a quarter takes 0.5 s and one
    // tick 1/240 s.
    int m_ticksPerQuarterNote = 120;
    int m_theTrackState = 0; // 0 split, 1 joined
    int m_theTimeState = 1;  // 0 delta, 1 absolute
    std::string m_readFileName;
    // Separate from m_timemap because a map that has gone stale still has entries, so its size
    // cannot tell whether it may be used.
    bool m_timemapvalid = false;
    std::vector<_TickTime> m_timemap;
    bool m_rwstatus = true;
    bool m_linkedEventsQ = false;
};

// The file is a non-const reference, in line with the non-const write methods, so a const MidiFile
// cannot be streamed this way.
std::ostream& operator<<(std::ostream& out, MidiFile& midifile);

} // namespace smf
