// The instruction export of a controller: after a controller error (and from
// the status viewer) the instructions around each thread's current one are
// written as text files, and the written files are collected into a file list
// that the server pushes to the client as message 66 (an in-memory hash-store
// image of CFilePathContentStruct).
//
// Files, in <folder>/Controler_0/: "MainDlgInfo.log" (the status text) and
// "Thread_%d.log" for each thread with instructions, one line per
// instruction "指令位置:%d , 偏移%d : %s , 执行次数:%d\r" (a carriage return,
// no line feed); the text is UTF-8 followed by one zero byte.
#pragma once

#include <string>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "protocol/record/filepathcontent.h"

class CMotionCodeProcess;

// The lines of thread's instructions from range before to range after its
// current one, "指令位置:%d , 偏移%d : %s , 执行次数:%d" (no line end); with
// pSelected, the line of the current instruction (else the last, -1 when none).
std::vector<std::string> GenInstructionLines(CMotionCodeProcess& process, int thread, int range, int* pSelected);

// Writes the export of process into folder (its "Controler_0" is emptied
// first): the status text and the instructions from range before to range
// after each thread's current one. With pOut, the file list is stored into it
// as an in-memory hash-store image of at most kMaxServerMessageBytes (the
// files on disk are whole; in the image, when they do not fit, every text
// longer than a common cap keeps its start and ends with a note that it was
// cut). Returns 1; 0 when a file could not be
// written (traced).
int DumpVovoziVuzodovInstructionInfo(CMotionCodeProcess& process, const std::string& folder, int range,
                                     const std::string& statusText, CBuffer* pOut);
