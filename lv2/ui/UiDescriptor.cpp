// The UI's entry point: lv2ui_descriptor, the one symbol the UI's module
// exports, and the functions an LV2 host calls, each passing on to a PedalUi.

#include "PedalUi.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>

namespace kr7lv2::ui
{
namespace
{
/** The data of the feature with this URI, or nullptr when the host offers none. */
const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

/** The scale the host draws at (ui:scaleFactor among its options), or 1. */
float scaleFactorOf (const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));

    if (map == nullptr || options == nullptr)
        return 1.0f;

    const auto scaleFactor = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);

    for (auto* option = options; option->key != 0; ++option)
        if (option->key == scaleFactor && option->type == floatType && option->size == sizeof (float) && option->value != nullptr)
            if (const auto scale = *static_cast<const float*> (option->value); std::isfinite (scale) && scale > 0.0f)
                return scale;

    return 1.0f;
}

PedalUi& uiOf (LV2UI_Handle handle)
{
    return *static_cast<PedalUi*> (handle);
}

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
                          LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    HostConnection host;
    host.write = write;
    host.controller = controller;
    host.parentWindow = (unsigned long) (uintptr_t) featureData (features, LV2_UI__parent);
    host.touch = static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch));
    host.resize = static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize));
    host.scaleFactor = scaleFactorOf (features);

    // The face is embedded in the host's window: without one it has nowhere to go.
    if (host.parentWindow == 0 || widget == nullptr)
        return nullptr;

    try
    {
        auto ui = std::make_unique<PedalUi> (host);
        *widget = ui->widget();
        return ui.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

void cleanup (LV2UI_Handle handle)
{
    delete static_cast<PedalUi*> (handle);
}

void portEvent (LV2UI_Handle handle, uint32_t index, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    uiOf (handle).portEvent (index, bufferSize, format, buffer);
}

int idle (LV2UI_Handle handle)
{
    uiOf (handle).idle();
    return 0;
}

const LV2UI_Idle_Interface idleInterface { idle };

const void* extensionData (const char* uri)
{
    return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

const LV2UI_Descriptor descriptor { uiUri, instantiate, cleanup, portEvent, extensionData };
} // namespace
} // namespace kr7lv2::ui

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &kr7lv2::ui::descriptor : nullptr;
}
