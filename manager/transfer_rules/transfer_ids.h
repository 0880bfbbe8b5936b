#pragma once

// Ids of the transfer manager's texts in Lanvoy's language modules.

namespace lanvoy::ids {

// Send selection (157).
constexpr int kSendTitle = 31570;     // "发送文件到CNC"
constexpr int kSendBox = 31571;       // "请选择要发送的文件"
constexpr int kSendOverwrite = 31572; // "直接覆盖CNC上原有的文件"
constexpr int kSendStart = 31573;     // "开始发送"
// Receive selection (161).
constexpr int kReceiveTitle = 31610;     // "从CNC接收文件"
constexpr int kReceiveOverwrite = 31611; // "直接覆盖本地同名文件"
constexpr int kReceiveStart = 31612;     // "开始接收"
constexpr int kReceiveWhere = 31613;     // "请选择保存接收文件的位置:"
// Part-program manager (163).
constexpr int kProgramsTitle = 31630;  // "管理CNC零件程序"
constexpr int kProgramsBox = 31631;    // "请选择零件程序"
constexpr int kProgramsRoot = 31632;   // "零件程序"
constexpr int kProgramsDelete = 31633; // "删除文件"
constexpr int kProgramsExit = 31634;   // "退出"
constexpr int kProgramsSize = 31635;   // "%11d 字节"
// Save-to-CNC name (164).
constexpr int kNameTitle = 31640; // "保存到CNC的文件名"
constexpr int kNameSave = 31641;  // "保存"
constexpr int kNameAs = 31642;    // "为"
// Overwrite question (165).
constexpr int kOverwriteTitle = 31650;  // "覆盖文件"
constexpr int kOverwriteYesLine = 31651; // "[ 是 ]    直接覆盖"
constexpr int kOverwriteNoLine = 31652;  // "[ 否 ]    跳过该文件"
constexpr int kOverwriteCancelLine = 31653; // "[取消]    取消所有传输"
constexpr int kOverwriteSame = 31654;   // "后面使用同样的选项"
constexpr int kOverwriteYes = 31655;    // "是(&Y)"
constexpr int kOverwriteNo = 31656;     // "否(N)"
// Progress window (191).
constexpr int kProgressTitle = 31910;   // "文件传输"
constexpr int kProgressState = 31911;   // "通信状态"
constexpr int kProgressNow = 31912;     // "当前状态："
constexpr int kProgressLastError = 31913; // "上次错误："
constexpr int kProgressRetries = 31914; // "重试次数："
constexpr int kProgressSpeed = 31915;   // "传输速度："
constexpr int kProgressFile = 31916;    // "文件"
constexpr int kProgressCurrent = 31917; // "当前文件："
constexpr int kProgressTotal = 31918;   // "总进度："

// Connection and transfer messages.
constexpr int kCommErrorCaption = 32000; // "通信错误"
constexpr int kCannotOpenPort = 32001;   // "无法打开串口!"
constexpr int kNetworkFailed = 32002;    // "连接网络失败!"
constexpr int kWrongModel = 32003;       // "当前连接的 CNC 的型号与工程配置的不一致！"
constexpr int kNoNetworkForModem = 32004; // "当前CNC不支持网络通信!"
constexpr int kNoLink = 32005;           // "不能和CNC建立连接!"
constexpr int kCancelledByUser = 32006;  // "通信被用户取消"
constexpr int kTransferDone = 32007;     // "通信已经结束."
constexpr int kReceiveDone = 32008;      // "文件接收完毕."
constexpr int kListFailed = 32009;       // "获取文件列表出错!"
constexpr int kDeleteFailed = 32010;     // "删除文件失败!"
constexpr int kChooseFiles = 32011;      // "请选择文件!"
constexpr int kEnterFileName = 32012;    // "请输入文件名!"
constexpr int kEnterNumber = 32013;      // "请输入一个正整数!"
constexpr int kLocalExists = 32014;      // "文件"%s"已经存在,是否覆盖?"
constexpr int kCncExists = 32015;        // "CNC上已存在名为 %s 的文件，覆盖该文件吗?"
constexpr int kNoDisconnectAck = 32016;  // "未收到断链应答,异常退出."

// Progress texts.
constexpr int kFileOf = 32050;        // "文件 %1!d!%2"
constexpr int kFileOneOf = 32051;     // "文件 1/%1!d!"
constexpr int kBytesPerSecond = 32052; // "%1!d! 字节/秒"
constexpr int kPhaseCommand = 32053;  // "发送文件传输命令"
constexpr int kPhaseSendData = 32054; // "发送文件数据"
constexpr int kPhaseSendCommand = 32055; // "发送命令"
constexpr int kPhaseReceiveData = 32056; // "接收文件数据"
constexpr int kCncBusy = 32057;       // "CNC忙，暂停传输"

// Texts of our own, from 30430 on.
constexpr int kDeleteAskOne = 30430;      // delete the part program "%s" from the CNC?
constexpr int kDeleteAskMany = 30431;     // delete these %s part programs from the CNC?
constexpr int kDeleteCaption = 30432;     // the caption of that question
constexpr int kColumnProgram = 30433;     // the part-program manager's name column
constexpr int kPartialRemoved = 30434;    // the part of %s that reached the CNC was removed
constexpr int kPartialKept = 30435;       // %s could not be removed: delete it on the CNC
constexpr int kPathRefusedFolder = 30436; // the CNC refused %s: its folder %s is missing
constexpr int kPathRefused = 30437;       // the CNC refused the path %s
constexpr int kFolderMissing = 30438;     // the folder %s is missing on the CNC
constexpr int kSameCncName = 30439;       // %s would be sent twice, from "%s" and "%s"
constexpr int kSpeedKb = 30440;           // "%s kB/s"
constexpr int kSpeedKbLeft = 30441;       // "%s kB/s, %s left"
constexpr int kSentOne = 30442;           // "1 file, %s sent."
constexpr int kSentMany = 30443;          // "%s files, %s sent."
constexpr int kReceivedOne = 30444;       // "1 file, %s received."
constexpr int kReceivedMany = 30445;      // "%s files, %s received."
constexpr int kNoneMoved = 30446;         // no file was moved
constexpr int kModemNeedsSerial = 30447;  // the model "%s" needs a serial line: open the settings?

// Result codes: 32100 + low byte of 0x80xx, 32200 + low byte of 0x81xx.
constexpr int kCncCodeBase = 32100;
constexpr int kLibraryCodeBase = 32200;
constexpr int kUnknownError = 32290; // "未知错误" (0xFFFF)
constexpr int kUnknownCode = 32291;  // "错误码：0X%04d! ..."
// Serial-modem error codes: 32300 + the code.
constexpr int kModemErrorBase = 32300;

} // namespace lanvoy::ids
