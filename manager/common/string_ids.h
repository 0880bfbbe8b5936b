#pragma once

// Ids of Lanvoy's texts in its language modules (Lanvoy_res<n>). Numbers
// below 30000 are the system's own; 30000 and above are the menu, tool-bar
// and dialog texts, a dialog's texts at 30000 + 10 * its number.

namespace lanvoy::ids {

// Frame and status bar.
constexpr int kMenuBarTitle = 129;  // "菜单栏"
constexpr int kToolBarTitle = 130;  // "标准工具栏"
constexpr int kStatusReady = 57345; // "Ready"
constexpr int kStatusCaps = 59137;  // "大写"
constexpr int kStatusNum = 59138;   // "数字"
constexpr int kStatusScroll = 59139; // "滚动"

// Workspace texts and messages.
constexpr int kEnterLabel = 15700;       // "请输入工程标签!"
constexpr int kEnterPath = 15703;        // "请输入工程文件名!"
constexpr int kRootText = 15720;         // "配置工程"
constexpr int kColumnWorkspace = 15721;  // "工作区"
constexpr int kColumnSize = 15722;       // "大小"
constexpr int kColumnDate = 15723;       // "修改日期"
constexpr int kProjectFilter = 15724;    // "CNC工程文件(*.ncp)|*.ncp|"
constexpr int kLabelInUse = 15725;       // "工程标签名 "%s" 已经被使用！"
constexpr int kAddFilesFilter = 15729;   // "所有文件|*.*|CNC支持的文件|..."
constexpr int kFileInProject = 15730;    // "工程中已经存在文件"%s"!"
constexpr int kRemoveFileAsk = 15731;    // "确定要将文件"%s"从工程中移除吗?"
constexpr int kRemoveFileCaption = 15732; // "移除文件"
constexpr int kSizeBytes = 15733;        // "%8u 字节"
constexpr int kSizeKb = 15734;           // "%8u 字节 (%0.2f KB)"
constexpr int kSizeMb = 15735;           // "%8u 字节 (%0.2f MB)"
constexpr int kRemoveProjectAsk = 15736; // "确定要将工程 "%s"从工作区从移除吗?"
constexpr int kRemoveProjectCaption = 15737; // "移除工程"
constexpr int kEnterFolderName = 15738;  // "请输入文件夹名称!"
constexpr int kFolderExists = 15739;     // "同一层的目录中已经存在文件夹"%s"!"
constexpr int kRemoveFolderAsk = 15740;  // "确定要将文件夹"%s"及其下的所有文件从工程中移除吗?"
constexpr int kProtocolUnsupported = 15741; // "不支持该工程所使用的通信协议!"
constexpr int kNewFileFailed = 15748;    // "新建文件失败!"
constexpr int kTypeNotForCnc = 15750;    // "CNC 不支持该类型的文件!"
constexpr int kFileNotSendable = 15779;  // "文件"%s"不允许被发送到CNC!"
constexpr int kRemoveSelectionCaption = 15781; // "移除选择"
constexpr int kRemoveSelectionAsk = 15782;     // "确定要移除所选的项?"
constexpr int kUnknown = 15783;          // "未知"
constexpr int kTitleNoProject = 15789;   // "Lanvoy - 未选中工程"

// Menus.
constexpr int kMenuFile = 30001;    // "文件(&F)"
constexpr int kMenuView = 30002;    // "查看(&V)"
constexpr int kMenuComm = 30003;    // "通信(&C)"
constexpr int kMenuHelp = 30004;    // "帮助(&H)"
constexpr int kCmdCreateProject = 30010; // "创建工程(&C)"
constexpr int kCmdImportProject = 30011; // "导入工程(&I)"
constexpr int kCmdRemoveProject = 30012; // "移除工程(&R)"
constexpr int kCmdAddFiles = 30013;      // "添加文件(&A)"
constexpr int kCmdRemoveFile = 30014;    // "移除文件(&M)"
constexpr int kCmdEditFile = 30015;      // "编辑文件(&E)"
constexpr int kCmdToolBar = 30016;       // "工具栏(&T)"
constexpr int kCmdStatusBar = 30017;     // "状态栏(&S)"
constexpr int kCmdSendProject = 30020;   // "发送工程到CNC(&P)"
constexpr int kCmdSendFile = 30021;      // "发送文件到CNC(&T)"
constexpr int kCmdReceiveFiles = 30022;  // "从CNC接收文件(&L)"
constexpr int kCmdDnc = 30023;           // "DNC通信(&D)"
constexpr int kCmdManagePrograms = 30024; // "管理零件程序(&M)"
constexpr int kCmdCommSettings = 30025;  // "通信设置(&S)"
constexpr int kCmdAbout = 30026;         // "关于 Lanvoy(&A)"
constexpr int kCmdOpenJournal = 30027;   // opens the folder of the transfer journal
constexpr int kCtxReceiveFiles = 30030;  // "从CNC传入(&D)"
constexpr int kCtxSendProject = 30031;   // "传工程至CNC(&L)"
constexpr int kCtxNew = 30032;           // "新建(&N)"
constexpr int kCtxOpenProjectDir = 30033; // "打开工程目录(&I)"
constexpr int kCtxProjectProperties = 30034; // "工程属性(&P)"
constexpr int kCtxRemoveFolder = 30035;  // "移除文件夹"
constexpr int kCtxRenameFolder = 30036;  // "重命名文件夹"
constexpr int kCtxNewFolder = 30037;     // "新建文件夹"
constexpr int kCtxSendFile = 30038;      // "传文件至CNC(&F)"
constexpr int kCtxOpenFileDir = 30039;   // "打开文件所在目录(&I)"
constexpr int kCtxFileProperties = 30040; // "文件属性(&P)"
constexpr int kCtxRemoveSelection = 30041; // "移除选中的项"

// Messages of our own.
constexpr int kToolStartFailed = 30051;  // the tool "%s" could not be started for "%s"
constexpr int kOpenFailed = 30052;       // "%s" could not be opened with the desktop
constexpr int kProjectSaveFailed = 30053; // the project file "%s" could not be written
constexpr int kCreateFailed = 30054;     // the project file "%s" could not be created
constexpr int kNoDefinitions = 30055;    // no CNC definitions in "%s"
constexpr int kNoDncTool = 30056;        // the definition "%s" names no DNC tool
constexpr int kJournalNotWritten = 30057; // the journal "%s" cannot be written
constexpr int kDefinitionWarnings = 30058; // lines naming file, section, key: defaults used

// Commands and messages of our own, from 30400 on.
constexpr int kCmdExit = 30400;           // "退出(&X)"
constexpr int kCmdLanguage = 30401;       // the language submenu
constexpr int kCmdChinese = 30402;        // "简体中文"
constexpr int kCmdEnglish = 30403;        // "English"
constexpr int kLanguageNextStart = 30404; // the language takes effect at the next start
constexpr int kLanguageNotStored = 30405; // the language could not be written to "%s"
constexpr int kStatusIdle = 30406;        // the status bar's idle text, "就绪"
constexpr int kReceivedReplaced = 30407;  // the project's %s stood for "%s", now for "%s"
constexpr int kFilterPrograms = 30408;    // "零件程序"
constexpr int kFilterModelFiles = 30409;  // "%s 的文件"
constexpr int kFilterAllFiles = 30410;    // "所有文件"

// Kept versions and comparisons, from 30500 on.
constexpr int kCtxVersions = 30500;        // "版本(&V)...": a file's context menu
constexpr int kCtxCompareCnc = 30501;      // "与CNC比较(&M)"
constexpr int kVersionNotKept = 30502;     // file, store, reason: the file is not received
constexpr int kVersionsTitle = 30503;      // "保存的版本"
constexpr int kVersionsPrompt = 30504;     // file: above the list
constexpr int kVersionColumn = 30505;      // "版本"
constexpr int kTimeColumn = 30506;         // "时间"
constexpr int kOriginColumn = 30507;       // "来源"
constexpr int kSizeColumn = 30508;         // "大小(字节)"
constexpr int kOriginReceived = 30509;     // kept before a receive replaced the file
constexpr int kOriginSaved = 30510;        // kept before a save
constexpr int kOriginCnc = 30511;          // the CNC's copy before a send
constexpr int kOriginRestored = 30512;     // kept before a restore
constexpr int kCompareButton = 30513;      // "比较(&C)"
constexpr int kRestoreButton = 30514;      // "恢复(&R)"
constexpr int kCloseButton = 30515;        // "关闭"
constexpr int kNoVersions = 30516;         // file: nothing kept
constexpr int kVersionGone = 30517;        // number: its contents are no longer kept
constexpr int kVersionDamaged = 30543;     // number, file: size or CRC-32 not those kept
constexpr int kRestoreFailed = 30518;      // number, file, reason
constexpr int kVersionSide = 30519;        // number, time, origin: a side's title
constexpr int kPresentSide = 30520;        // file: the file as it is now
constexpr int kCompareTitle = 30521;       // file: the difference window's caption
constexpr int kDiffPrevious = 30522;       // "上一处(&P)"
constexpr int kDiffNext = 30523;           // "下一处(&N)"
constexpr int kDiffComparing = 30524;      // while the difference is computed
constexpr int kDiffIdentical = 30525;      // the programs are the same
constexpr int kDiffSummaryOne = 30526;     // parts: one difference
constexpr int kDiffSummaryMany = 30527;    // count, parts
constexpr int kDiffChangedOne = 30528;     // "1 行改动"
constexpr int kDiffChangedMany = 30529;    // count
constexpr int kDiffAdded = 30530;          // count
constexpr int kDiffRemoved = 30531;        // count
constexpr int kDiffSeparator = 30532;      // between the parts
constexpr int kDiffCut = 30533;            // line: the comparison gave up there
constexpr int kCncSide = 30534;            // CNC name, model: the CNC's copy
constexpr int kSameAsCnc = 30535;          // file, CNC name, model: identical
constexpr int kCncCopyFailed = 30536;      // CNC name: the copy could not be fetched
constexpr int kCompareReadFailed = 30537;  // file, reason
constexpr int kRestored = 30538;           // number, file: written back
constexpr int kCncCopyNotKept = 30539;     // CNC path, store: a send goes on without it
constexpr int kProgramsCompare = 30540;    // "与本地文件比较(&C)...": the part-program manager
constexpr int kChooseOneProgram = 30541;   // one program to compare
constexpr int kCncCopyNotTffc = 30542;     // model: a serial-modem CNC has no copy to read

// Buttons shared by the dialogs.
constexpr int kOk = 30090;     // "确定"
constexpr int kCancel = 30091; // "取消"
constexpr int kYes = 30092;    // "是(&Y)"
constexpr int kNo = 30093;     // "否(&N)"

// Dialogs: 30000 + 10 * the dialog's number.
constexpr int kCreateTitle = 31550;   // "创建工程"
constexpr int kCreateLabel = 31551;   // "标签:"
constexpr int kCreateType = 31552;    // "工程类型:"
constexpr int kCreateSaveAs = 31553;  // "保存为:"
constexpr int kCreateBrowse = 31554;  // "..."
constexpr int kCreateDefaultLabel = 31555; // "NewPrj"
constexpr int kRenameTitle = 31560;   // "重命名工程"
constexpr int kRenameText = 31561;    // "工程标签与其他工程相同，\n请输入新的标签："
constexpr int kPropsTitle = 31590;    // "工程属性"
constexpr int kPropsFile = 31591;     // "工程文件:"
constexpr int kPropsLabel = 31592;    // "标签名:"
constexpr int kPropsType = 31593;     // "工程类型:"
constexpr int kFilePropsTitle = 31600; // "文件属性"
constexpr int kFilePropsName = 31601;  // "文件名:"
constexpr int kFilePropsSize = 31602;  // "文件大小:"
constexpr int kFilePropsTime = 31603;  // "修改时间:"
constexpr int kNewFolderTitle = 31620; // "新建文件夹"
constexpr int kNewFolderText = 31621;  // "请输入新文件夹的名称:"
constexpr int kDeletedTitle = 31660;   // "文件被删除"
constexpr int kDeletedText = 31661;    // "不能获取以下文件的信息，..."
constexpr int kCommTitle = 31890;      // "通信设置"
constexpr int kCommDevice = 31891;     // "通信设备"
constexpr int kCommSerial = 31892;     // "串口"
constexpr int kCommNetwork = 31893;    // "网络"
constexpr int kCommSerialGroup = 31894; // "串口设置"
constexpr int kCommPort = 31895;       // "串口: COM"
constexpr int kCommBaud = 31896;       // "波特率(bps)"
constexpr int kCommNetworkGroup = 31897; // "网络设置"
constexpr int kCommIp = 31898;         // "CNC IP:"
constexpr int kAboutTitle = 31920;     // "关于 Lanvoy"
constexpr int kAboutName = 31921;      // "Lanvoy %s"
constexpr int kAboutText = 31922;      // what the program is
constexpr int kAboutLink = 31923;      // the link to the guide beside the program
constexpr int kPresentTitle = 31930;   // "文件已经存在"
constexpr int kPresentText = 31931;    // "以下文件已经存在于工程中，不能再次载入:"

// Tools, the project file given at start, list columns (30800 on).
constexpr int kToolEndedAtOnce = 30800; // tool, exit status: it gave up at once
constexpr int kToolCrashed = 30801;     // tool: it crashed at once
constexpr int kCheckFileTool = 30802;   // file: not opened; what to check
constexpr int kCheckDncTool = 30803;    // what to check when the DNC tool gave up
constexpr int kImportGivenAsk = 30804;  // project file, settings file: import it?
constexpr int kSendColumnFile = 30805;  // "文件 -> CNC上的文件名": the send list's column
constexpr int kReceiveColumnFile = 30806; // "CNC上的文件": the receive list's column

} // namespace lanvoy::ids
