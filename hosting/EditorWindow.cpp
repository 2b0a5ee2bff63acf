#include "EditorWindow.h"

#if defined(_WIN32)
#include <vector>

#include <windows.h>
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace kr7hosting
{
#if defined(_WIN32)
namespace
{
/** An area of a window's client area as the desktop shows it now (GDI), whoever drew it. */
juce::Image grabWindowsWindow (HWND window, juce::Rectangle<int> area)
{
    if (window == nullptr || area.isEmpty())
        return {};

    const auto width = area.getWidth(), height = area.getHeight();
    auto* const windowContext = GetDC (window);
    auto* const copyContext = CreateCompatibleDC (windowContext);
    auto* const bitmap = CreateCompatibleBitmap (windowContext, width, height);
    auto* const previous = SelectObject (copyContext, bitmap);
    const auto copied = BitBlt (copyContext, 0, 0, width, height, windowContext, area.getX(), area.getY(), SRCCOPY) != 0;

    // Rows top down (a negative height), 32 bits a pixel: 0x00RRGGBB
    BITMAPINFO format {};
    format.bmiHeader.biSize = sizeof (format.bmiHeader);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<juce::uint32> pixels ((size_t) width * (size_t) height);
    SelectObject (copyContext, previous);
    const auto read = copied && GetDIBits (copyContext, bitmap, 0, (UINT) height, pixels.data(), &format, DIB_RGB_COLORS) == height;

    DeleteObject (bitmap);
    DeleteDC (copyContext);
    ReleaseDC (window, windowContext);

    if (! read)
        return {};

    juce::Image picture (juce::Image::RGB, width, height, false);
    const juce::Image::BitmapData out (picture, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.setPixelColour (x, y, juce::Colour (0xff000000 | pixels[(size_t) (y * width + x)]));

    return picture;
}
} // namespace
#else
//==============================================================================
juce::Image grabXWindow (unsigned long window, juce::Rectangle<int> area, void* connection)
{
    if (window == 0 || area.isEmpty())
        return {};

    // A connection of our own unless given one: the window's pixels are the server's, whoever drew them.
    auto* display = connection != nullptr ? static_cast<Display*> (connection) : XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    juce::Image picture;

    if (auto* pixels = XGetImage (display, (::Window) window, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                  (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
    {
        picture = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData out (picture, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel (pixels, x, y);
                out.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p & pixels->red_mask) >> 16), (juce::uint8) ((p & pixels->green_mask) >> 8), (juce::uint8) (p & pixels->blue_mask)));
            }
        }

        XDestroyImage (pixels);
    }

    if (connection == nullptr)
        XCloseDisplay (display);

    return picture;
}
#endif

//==============================================================================
juce::Result EditorWindow::open (HostedPlugin& plugin, std::unique_ptr<EditorWindow>& window, float scale)
{
    window.reset();

    // A window on a display that does not answer crashes in JUCE's embedding code.
    if (const auto display = checkDisplay(); display.failed())
        return display;

#if ! defined(_WIN32)
    // JUCE takes X errors itself only in an application; in a host (and in the
    // plug-in it hosts) Xlib's default handler would end the process. A server
    // without a window manager makes JUCE set window properties through atoms
    // that do not exist yet: harmless errors, taken here as a DAW takes them.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
#endif

    auto* editor = plugin.getInstance().createEditorIfNeeded();

    if (editor == nullptr)
        return juce::Result::fail ("the plug-in has no editor");

    // JUCE's VST3 hosting hands this on to the view's setContentScaleFactor and
    // takes the larger size the view then asks for; before the window opens, so
    // that it opens at that size.
    editor->setScaleFactor (scale);

    window.reset (new EditorWindow (editor));
    return juce::Result::ok();
}

juce::Result EditorWindow::checkDisplay()
{
#if defined(_WIN32)
    // Windows's desktop is always there for a program that runs in it.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return juce::Result::fail ("no display to show the window on");

    return juce::Result::ok();
#else
    // Without DISPLAY JUCE would try ":0", which need not be the user's.
    const auto name = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

    if (name.isEmpty())
        return juce::Result::fail ("DISPLAY is not set");

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return juce::Result::fail ("the X display " + name + " does not answer");

    return juce::Result::ok();
#endif
}

EditorWindow::EditorWindow (juce::AudioProcessorEditor* editor)
    : DocumentWindow (editor->getAudioProcessor()->getName(), juce::Colours::black, 0)
{
    // The window takes the editor's size and deletes it when it closes, before the plug-in goes.
    setUsingNativeTitleBar (true);
    setContentOwned (editor, true);
    setResizable (false, false);
    setVisible (true);
}

EditorWindow::~EditorWindow()
{
    clearContentComponent();
}

void EditorWindow::closeButtonPressed()
{
    if (onCloseButtonPressed)
        onCloseButtonPressed();
}

unsigned long EditorWindow::getXWindow() const
{
    return (unsigned long) (juce::pointer_sized_uint) getWindowHandle();
}

juce::Rectangle<int> EditorWindow::getEditorArea() const
{
    auto* content = getContentComponent();
    return content != nullptr ? getLocalArea (content, content->getLocalBounds()) : juce::Rectangle<int>();
}

juce::Image EditorWindow::grabEditor() const
{
    const auto area = getEditorArea();
#if defined(_WIN32)
    return area.isEmpty() ? juce::Image() : grabWindowsWindow (static_cast<HWND> (getWindowHandle()), area);
#else
    return area.isEmpty() ? juce::Image() : grabXWindow (getXWindow(), area);
#endif
}

bool SettlingPicture::isSettled (const juce::Image& now)
{
    const auto isPainted = [] (const juce::Image& picture) {
        // An unpainted window is one flat colour.
        const auto first = picture.getPixelAt (0, 0);

        for (int y = 0; y < picture.getHeight(); y += 7)
            for (int x = 0; x < picture.getWidth(); x += 7)
                if (picture.getPixelAt (x, y) != first)
                    return true;

        return false;
    };

    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    const auto counter = juce::Time::getMillisecondCounter();

    if (! now.isValid() || ! isPainted (now) || ! same (now, last))
        unchangedSince = counter;

    last = now;
    return counter - unchangedSince >= settleMilliseconds;
}

bool EditorWindow::waitUntilPainted (int timeoutMilliseconds)
{
    SettlingPicture picture;

    return runMessageLoopUntil ([&] {
        runMessageLoop (40);
        return picture.isSettled (grabEditor());
    },
                                timeoutMilliseconds);
}

} // namespace kr7hosting
