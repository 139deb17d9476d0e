#pragma once
// Stand-in for the Core Audio plain types that cross the engine's interfaces:
// the host's time stamp of a block and the host's buffer lists. Only the
// fields this code base reads are given; the layout follows the platform's
// (a list carries its buffers inline, one declared and more allocated).

#include <cstdint>

struct SMPTETime {
    std::int16_t mSubframes;
    std::int16_t mSubframeDivisor;
    std::uint32_t mCounter;
    std::uint32_t mType;
    std::uint32_t mFlags;
    std::int16_t mHours;
    std::int16_t mMinutes;
    std::int16_t mSeconds;
    std::int16_t mFrames;
};

struct AudioTimeStamp {
    double mSampleTime;
    std::uint64_t mHostTime;
    double mRateScalar;
    std::uint64_t mWordClockTime;
    SMPTETime mSMPTETime;
    std::uint32_t mFlags;
    std::uint32_t mReserved;
};

struct AudioBuffer {
    std::uint32_t mNumberChannels;  // interleaved channels in mData
    std::uint32_t mDataByteSize;
    void* mData;
};

struct AudioBufferList {
    std::uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];  // mNumberBuffers entries
};
