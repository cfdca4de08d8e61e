/*
 * Draws a section heading as one layout item. The item is reserved across the work rectangle, with
 * a rule left of the text, the text itself, and a rule up to the right edge. The paddings and the
 * rule thickness are constants in style pixels and are not scaled.
 */
#include "launcher/separator_text.h"

#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

namespace pel {

namespace {

// The look of the newer Dear ImGui heading, in unscaled style pixels.
constexpr float borderSize = 3;
constexpr float paddingX = 20;
constexpr float paddingY = 3;

}  // namespace

void separatorText(const char* text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // SkipItems is set when the window is collapsed or hidden, so nothing is laid out.
    if (window->SkipItems) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 textSize = ImGui::CalcTextSize(text, nullptr, true);
    const ImVec2 pos = window->DC.CursorPos;
    const float right = window->WorkRect.Max.x;
    // The height never drops below the rule thickness, even for empty text.
    const ImVec2 size(textSize.x + paddingX * 2, std::max(textSize.y + paddingY * 2, borderSize));
    const ImRect box(pos, ImVec2(right, pos.y + size.y));
    // Rounds half the spare height up to a whole pixel: 3.2 becomes 4, and 3 stays 3.
    const float baseline = std::trunc((box.GetHeight() - textSize.y) * 0.5f + 0.99999f);
    ImGui::ItemSize(size, baseline);
    // ItemSize has already reserved the space, so a clipped heading still moves the cursor as if
    // it were drawn.
    if (!ImGui::ItemAdd(box, 0)) return;

    const ImVec2 textPos(pos.x + paddingX, pos.y + baseline);
    const float ruleY = std::trunc((box.Min.y + box.Max.y) * 0.5f + 0.99999f);
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
    const float leftEnd = textPos.x - style.ItemSpacing.x;
    const float rightStart =
        textPos.x + textSize.x + std::max(style.ItemSpacing.x, style.ItemInnerSpacing.x);
    // Each rule is drawn only when it has room; text wider than the window leaves no right rule.
    if (leftEnd > pos.x)
        window->DrawList->AddLine(ImVec2(pos.x, ruleY), ImVec2(leftEnd, ruleY), colour,
                                  borderSize);
    if (right > rightStart)
        window->DrawList->AddLine(ImVec2(rightStart, ruleY), ImVec2(right, ruleY), colour,
                                  borderSize);
    ImGui::RenderText(textPos, text);
}

}  // namespace pel
