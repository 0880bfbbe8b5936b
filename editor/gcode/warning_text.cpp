/*
 * Turns each warning code into one sentence, Chinese when the flag is set and English otherwise,
 * filling in the warning's number from value or its word, code or subprogram name from text.
 * Messages with a number are formatted into a fixed buffer with snprintf, which truncates anything
 * longer; the others are built as strings.
 */
#include "program_model.h"

#include <cstdio>

namespace gcode {

std::string describe(const Warning& w, bool chinese)
{
    // Used only by the cases that format a number; each return copies it into the std::string
    // before it goes out of scope.
    char text[200];
    switch (w.code) {
    case Warning::ArcEndOffCircle:
        if (chinese)
            std::snprintf(text, sizeof text, "圆弧终点不在圆上(偏差 %.3f mm)", w.value);
        else
            std::snprintf(text, sizeof text, "the arc's end is %.3f mm off its circle", w.value);
        return text;
    case Warning::ArcRadiusTooSmall:
        if (chinese)
            std::snprintf(text, sizeof text, "圆弧半径 %.3f mm 太小,到达不了终点", w.value);
        else
            std::snprintf(text, sizeof text, "an arc of radius %.3f mm cannot reach its end",
                          w.value);
        return text;
    case Warning::UnknownWord:
        return chinese ? "未知的字“" + w.text + "”" : "unknown word \"" + w.text + "\"";
    case Warning::UnsupportedCode:
        return chinese ? "不支持的代码 " + w.text : "unsupported code " + w.text;
    case Warning::MoveBeforeUnits:
        return chinese ? "移动之前没有指定单位(G20/G21)" : "a move before the units (G20/G21) are set";
    case Warning::MoveBeforeDistance:
        return chinese ? "移动之前没有指定绝对或增量方式(G90/G91)"
                       : "a move before absolute or incremental (G90/G91) is set";
    case Warning::FeedMoveWithoutFeed:
        return chinese ? "切削移动没有进给速度(F)" : "a feed move without a feed rate (F)";
    case Warning::SubprogramNotFound:
        return chinese ? "文件中没有被调用的子程序 " + w.text
                       : "the subprogram " + w.text + " it calls is not in the file";
    case Warning::NumberOutOfRange:
        return chinese ? "数值超出范围“" + w.text + "”,该字被忽略"
                       : "a number out of range in \"" + w.text + "\": the word is left out";
    case Warning::UnclosedComment:
        return chinese ? "注释没有结束的“)”" : "a comment without its closing \")\"";
    case Warning::NestedComment:
        return chinese ? "注释中又有“(”:注释不能嵌套" : "a \"(\" inside a comment: comments do not nest";
    case Warning::CallsItself:
        return chinese ? "子程序 " + w.text + " 调用自身,调用被忽略"
                       : "the subprogram " + w.text + " calls itself: the call is left out";
    case Warning::CallsTooDeep:
        // %.0f prints the limit as a whole count, as ReadStopped does for its moves.
        std::snprintf(text, sizeof text,
                      chinese ? "子程序嵌套超过 %.0f 层,调用被忽略"
                              : "subprograms nest deeper than %.0f levels: the call is left out",
                      w.value);
        return text;
    case Warning::ReadStopped:
        std::snprintf(text, sizeof text,
                      chinese ? "子程序调用和重复展开超过 %.0f 个移动,在此停止读取"
                              : "calls and repeats expand past %.0f moves: reading stopped here",
                      w.value);
        return text;
    case Warning::PeckWithoutDepth:
        return chinese ? "深孔钻循环没有每次切深 Q,按一次钻到底绘制"
                       : "a peck drilling cycle without its peck depth Q: drawn as one feed to "
                         "the depth";
    }
    // Reached only by a code value that none of the cases names.
    return {};
}

} // namespace gcode
