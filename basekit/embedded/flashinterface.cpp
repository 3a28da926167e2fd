#include "basekit/embedded/flashinterface.h"

#include <cstdio>
#include <cstdlib>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

int C_Flash_Interface::SingleRegionPage() {
    CMyArray<tHAL_Block_Property> props;
    MY_ASSERT(Get_Block_Property(props) == 1);
    MY_ASSERT(props.GetSize() == 1);
    return props[0].nProgramPage_Byte;
}

int C_Flash_Interface::Read_Data(int nAddr, int nLen, CMyArray<unsigned char>& out, int* pnDone) {
    const int page = SingleRegionPage();
    out.SetArraySize(0);
    int local = 0;
    int& done = pnDone != nullptr ? *pnDone : local;
    done = 0;
    CMyArray<unsigned char> chunkBytes;
    while (nLen - done > 0) {
        const int addr = nAddr + done;
        int chunk = page - addr % page;
        if (chunk >= nLen - done) chunk = nLen - done;
        MY_ASSERT(ReadPage_Data(addr, chunk, chunkBytes) == 1);
        MY_ASSERT(chunkBytes.GetSize() == chunk);
        out.Append(chunkBytes);
        done += chunk;
    }
    return 1;
}

int C_Flash_Interface::Write_Data(int nAddr, CMyArray<unsigned char>& data, int* pnDone) {
    const int page = SingleRegionPage();
    int local = 0;
    int& done = pnDone != nullptr ? *pnDone : local;
    done = 0;
    const int total = data.GetSize();
    CMyArray<unsigned char> buf;
    CMyArray<unsigned char> check;
    while (total - done > 0) {
        const int addr = nAddr + done;
        int chunk = page - addr % page;
        if (chunk >= total - done) chunk = total - done;
        if (m_nVerify_Write >= 1) {
            MY_ASSERT(Read_Data(addr, chunk, check, nullptr) == 1);
            for (int i = 0; i < check.GetSize(); ++i) {
                if (check[i] != 0xFF) return 0;
            }
        }
        buf.SetData(data.GetData() + done, chunk);
        if (WritePage_Data(addr, buf) != 1) return 0;
        if (m_nVerify_Write >= 1) {
            MY_ASSERT(Read_Data(addr, chunk, check, nullptr) == 1);
            // A chip that programs wrongly is a device fault, not the
            // program's: report it as a failed program, which every caller
            // already handles, and leave a trace of where it happened.
            if (check != buf) {
                char text[128];
                std::snprintf(text, sizeof text, "read-back differs in the %d bytes programmed at 0x%X", chunk,
                              static_cast<unsigned>(addr));
                TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text);
                return 0;
            }
        }
        done += chunk;
    }
    return 1;
}

int C_Flash_Interface::ReadPage_Data(int, int, CMyArray<unsigned char>&) {
    MY_ASSERT(false, u"C_Flash_Interface::ReadPage_Data 需要重载");
    return 0;
}

int C_Flash_Interface::WritePage_Data(int, CMyArray<unsigned char>&) {
    MY_ASSERT(false, u"C_Flash_Interface::WritePage_Data 需要重载");
    return 0;
}

int C_Flash_Interface::Get_Capicity_Byte() {
    CMyArray<tHAL_Block_Property> props;
    MY_ASSERT(Get_Block_Property(props) == 1);
    int sum = 0;
    for (int i = 0; i < props.GetSize(); ++i) sum += props[i].nSize_Byte;
    return sum;
}

void C_Flash_Interface::HAL_Test() {
    const int capacity = Get_Capicity_Byte();
    CMyArray<unsigned char> pattern(capacity);
    for (int i = 0; i < capacity; ++i) pattern[i] = static_cast<unsigned char>(std::rand() & 0xFF);
    MY_ASSERT(Erase_Block(0, pattern.GetSize()) == 1);
    MY_ASSERT(Write_Data(0, pattern, nullptr) == 1);
    CMyArray<unsigned char> back;
    MY_ASSERT(Read_Data(0, pattern.GetSize(), back, nullptr) == 1);
    MY_ASSERT(back == pattern);
}
