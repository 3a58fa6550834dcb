// The configuration stream the FPGA reads: 32-bit words after the sync word, packet headers, and the registers and commands a load uses.
#pragma once

#include <cstdint>

// Words are big-endian in a BIT file: the FPGA takes the byte the file holds
// first as the word's most significant byte.
inline constexpr unsigned kStreamWordSize = 4;
inline constexpr std::uint32_t kDummyWord = 0xFFFFFFFF;
inline constexpr std::uint32_t kSyncWord = 0xAA995566;  // BIT order; 55 99 AA 66 in card order

// Packet header: type in bits 31-29, opcode in bits 28-27.
inline constexpr unsigned kHeaderTypeShift = 29;
inline constexpr std::uint32_t kHeaderType1 = 1;  // register in bits 26-13, word count in bits 10-0
inline constexpr std::uint32_t kHeaderType2 = 2;  // word count in bits 26-0, register of the Type 1 before it
inline constexpr unsigned kOpcodeShift = 27;
inline constexpr std::uint32_t kOpcodeMask = 0x3;
inline constexpr std::uint32_t kOpcodeNoop = 0;
inline constexpr std::uint32_t kOpcodeRead = 1;   // not valid in a load
inline constexpr std::uint32_t kOpcodeWrite = 2;  // 3 is not valid at all
inline constexpr unsigned kType1RegisterShift = 13;
inline constexpr std::uint32_t kType1RegisterMask = 0x3FFF;
inline constexpr std::uint32_t kType1CountMask = 0x7FF;
inline constexpr std::uint32_t kType2CountMask = 0x7FFFFFF;
inline constexpr std::uint32_t kNoopWord = 0x20000000;  // Type 1 no-op, no payload

// Registers the simulated card looks at, and the others the project's own
// streams write (their numbers are this project's choice).
inline constexpr std::uint32_t kRegisterCrc = 0;
inline constexpr std::uint32_t kRegisterFrameAddress = 1;
inline constexpr std::uint32_t kRegisterFrameData = 2;
inline constexpr std::uint32_t kRegisterCommand = 4;
inline constexpr std::uint32_t kRegisterControl = 5;
inline constexpr std::uint32_t kRegisterMask = 6;
inline constexpr std::uint32_t kRegisterOptions = 9;
inline constexpr std::uint32_t kRegisterFrameLength = 11;

// The device ID register, whose write tells a stream's family (config_crc.h):
// 12 in the families with CRC-32C; 14 in those with a 16-bit CRC over 5-bit
// addresses (a register the later families use for options). Spartan-II
// streams write neither, and no register from 16 on: their addresses have 4
// bits.
inline constexpr std::uint32_t kRegisterDeviceId = 12;
inline constexpr std::uint32_t kRegisterDeviceIdCrc16 = 14;
inline constexpr std::uint32_t kRegistersOf4BitAddresses = 16;

// Command register values; the command is in the low five bits.
inline constexpr std::uint32_t kCommandMask = 0x1F;
inline constexpr std::uint32_t kCommandWriteConfig = 1;  // WCFG
inline constexpr std::uint32_t kCommandLastFrame = 3;    // LFRM
inline constexpr std::uint32_t kCommandStart = 5;        // START: begins the start-up sequence
inline constexpr std::uint32_t kCommandResetCrc = 7;     // RCRC
inline constexpr std::uint32_t kCommandDesync = 0x0D;    // DESYNC: ends the packet stream
