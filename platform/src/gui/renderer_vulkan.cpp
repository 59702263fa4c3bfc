// Vulkan renderer of ImGui draw data. One instance, device and queue serve the
// process; each window has its surface and swapchain; textures (the font
// atlas, pictures) are images on the device that every window samples.
// Everything runs on the GUI thread. Pictures are shown in FIFO mode, and a
// window that is not drawn costs nothing. Each swapchain image keeps the
// picture last drawn into it, so a frame that changes a part of the window
// redraws only what changed since that image was drawn.
#include "renderer.hpp"

#define VK_NO_PROTOTYPES
#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace plat::gui::detail {
namespace {

#include "imgui_frag.spv.h"
#include "imgui_vert.spv.h"

// The loader is opened by GLFW when the GPU renderer starts, not linked: a
// machine without it still runs the desk, on OpenGL.
#define PLAT_VK_INSTANCE_FUNCTIONS(X)                                                                                  \
    X(vkAcquireNextImageKHR)                                                                                           \
    X(vkAllocateCommandBuffers)                                                                                        \
    X(vkAllocateDescriptorSets)                                                                                        \
    X(vkAllocateMemory)                                                                                                \
    X(vkBeginCommandBuffer)                                                                                            \
    X(vkBindBufferMemory)                                                                                              \
    X(vkBindImageMemory)                                                                                               \
    X(vkCmdBeginRenderPass)                                                                                            \
    X(vkCmdBindDescriptorSets)                                                                                         \
    X(vkCmdBindIndexBuffer)                                                                                            \
    X(vkCmdBindPipeline)                                                                                               \
    X(vkCmdBindVertexBuffers)                                                                                          \
    X(vkCmdCopyBufferToImage)                                                                                          \
    X(vkCmdDrawIndexed)                                                                                                \
    X(vkCmdEndRenderPass)                                                                                              \
    X(vkCmdPipelineBarrier)                                                                                            \
    X(vkCmdPushConstants)                                                                                              \
    X(vkCmdSetScissor)                                                                                                 \
    X(vkCmdSetViewport)                                                                                                \
    X(vkCreateBuffer)                                                                                                  \
    X(vkCreateCommandPool)                                                                                             \
    X(vkCreateDescriptorPool)                                                                                          \
    X(vkCreateDescriptorSetLayout)                                                                                     \
    X(vkCreateDevice)                                                                                                  \
    X(vkCreateFence)                                                                                                   \
    X(vkCreateFramebuffer)                                                                                             \
    X(vkCreateGraphicsPipelines)                                                                                       \
    X(vkCreateImage)                                                                                                   \
    X(vkCreateImageView)                                                                                               \
    X(vkCreatePipelineLayout)                                                                                          \
    X(vkCreateRenderPass)                                                                                              \
    X(vkCreateSampler)                                                                                                 \
    X(vkCreateSemaphore)                                                                                               \
    X(vkCreateShaderModule)                                                                                            \
    X(vkCreateSwapchainKHR)                                                                                            \
    X(vkDestroyBuffer)                                                                                                 \
    X(vkDestroyCommandPool)                                                                                            \
    X(vkDestroyDescriptorPool)                                                                                         \
    X(vkDestroyDescriptorSetLayout)                                                                                    \
    X(vkDestroyDevice)                                                                                                 \
    X(vkDestroyFence)                                                                                                  \
    X(vkDestroyFramebuffer)                                                                                            \
    X(vkDestroyImage)                                                                                                  \
    X(vkDestroyImageView)                                                                                              \
    X(vkDestroyInstance)                                                                                               \
    X(vkDestroyPipeline)                                                                                               \
    X(vkDestroyPipelineLayout)                                                                                         \
    X(vkDestroyRenderPass)                                                                                             \
    X(vkDestroySampler)                                                                                                \
    X(vkDestroySemaphore)                                                                                              \
    X(vkDestroyShaderModule)                                                                                           \
    X(vkDestroySurfaceKHR)                                                                                             \
    X(vkDestroySwapchainKHR)                                                                                           \
    X(vkDeviceWaitIdle)                                                                                                \
    X(vkEndCommandBuffer)                                                                                              \
    X(vkEnumerateDeviceExtensionProperties)                                                                            \
    X(vkEnumeratePhysicalDevices)                                                                                      \
    X(vkFreeCommandBuffers)                                                                                            \
    X(vkFreeDescriptorSets)                                                                                            \
    X(vkFreeMemory)                                                                                                    \
    X(vkGetBufferMemoryRequirements)                                                                                   \
    X(vkGetDeviceQueue)                                                                                                \
    X(vkGetFenceStatus)                                                                                                \
    X(vkGetImageMemoryRequirements)                                                                                    \
    X(vkGetPhysicalDeviceMemoryProperties)                                                                             \
    X(vkGetPhysicalDeviceProperties)                                                                                   \
    X(vkGetPhysicalDeviceQueueFamilyProperties)                                                                        \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                                                                       \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)                                                                            \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)                                                                            \
    X(vkGetSwapchainImagesKHR)                                                                                         \
    X(vkMapMemory)                                                                                                     \
    X(vkQueuePresentKHR)                                                                                               \
    X(vkQueueSubmit)                                                                                                   \
    X(vkResetCommandBuffer)                                                                                            \
    X(vkResetFences)                                                                                                   \
    X(vkUpdateDescriptorSets)                                                                                          \
    X(vkWaitForFences)
// Each pointer takes the name of the Vulkan function itself, which VK_NO_PROTOTYPES leaves free,
// so the calls below read like ordinary Vulkan calls. They are null until load_functions has run
// on an instance.
#define PLAT_VK_DECLARE(name) PFN_##name name = nullptr;
// It stays out of the list because it is looked up with no instance, before one exists; the
// functions in the list are looked up on the instance it creates.
PFN_vkCreateInstance vkCreateInstance = nullptr;
PLAT_VK_INSTANCE_FUNCTIONS(PLAT_VK_DECLARE)
#undef PLAT_VK_DECLARE

// The functions of the instance; the name of the first one missing otherwise.
std::optional<std::string> load_functions(VkInstance instance) {
    // The loop does not stop at a gap: every pointer is assigned, possibly to null, and only the
    // first missing name is kept for the message.
    const char *missing = nullptr;
    auto load = [&](const char *name) {
        GLFWvkproc f = glfwGetInstanceProcAddress(instance, name);
        if (!f && !missing) missing = name;
        return f;
    };
// The macro list serves twice, once to declare and once to load, so a function added to it gets
// both its pointer and its lookup.
#define PLAT_VK_LOAD(name) name = reinterpret_cast<PFN_##name>(load(#name));
    PLAT_VK_INSTANCE_FUNCTIONS(PLAT_VK_LOAD)
#undef PLAT_VK_LOAD
    if (missing) return std::string(missing);
    // An empty result is the success here; a string means the instance cannot be used.
    return std::nullopt;
}

// Each window cycles through this many FrameSlots: the GUI thread can fill one while the GPU still
// draws from the other. Raising it adds a command buffer, a fence, a semaphore and two buffers per
// window.
constexpr int kFramesInFlight = 2;
// A window whose picture does not come back in this time is skipped for the
// frame rather than holding the GUI thread.
constexpr std::uint64_t kAcquireTimeoutNs = 1'000'000'000;
// Sets in one descriptor pool. A texture takes one set, so the 257th live texture makes
// allocate_set add a second pool.
constexpr std::uint32_t kSetsPerPool = 256;
// Waterfall rows come several times a second: the objects of a finished copy
// serve the next ones, unless its staging buffer held a whole big picture.
constexpr VkDeviceSize kStagingMinBytes = 64 * 1024;
// A 1024 x 64 block of four-byte pixels takes 262144 bytes, exactly this limit, and its staging
// buffer is still kept; one row more and it is freed after the copy.
constexpr VkDeviceSize kStagingKeptBytes = 256 * 1024;
constexpr std::size_t kSpareUploads = 4;

// A Vulkan info record, zeroed, with its type.
template <class T> T vk_struct(VkStructureType type) {
    // The empty braces also null pNext and every field a caller does not set, which Vulkan reads
    // as no extension, no flag or a disabled feature.
    T v{};
    v.sType = type;
    return v;
}

// The number is the VkResult value, so VK_ERROR_INITIALIZATION_FAILED reads "code -3".
std::string code_text(VkResult r) {
    return "code " + std::to_string(int(r));
}

// Plain handles without a destructor: copying the record copies the handles, not the buffer, so
// one holder at a time must pass it to free_buffer. size is what the caller asked for, not the
// larger amount the driver may have required, and stays 0 until make_buffer has succeeded
// entirely.
struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void *mapped = nullptr;
};

// Handles of one sampled image, owned by the entry in textures_. Copies share the same objects, so
// only one of them may go to free_image. The pool is kept because a descriptor set can only be
// freed to the pool it came from.
struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    int width = 0;
    int height = 0;
};

// A copy into a texture on its way: its staging buffer lives until the fence says it ran.
struct Upload {
    // A null command buffer is how take_upload reports failure.
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    Buffer staging;
};

// What one frame in flight needs for itself. The command buffer and the two buffers are read by
// the GPU until done is signalled, so draw_frame waits for that fence before it touches them.
struct FrameSlot {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence done = VK_NULL_HANDLE; // signalled: the slot's last frame has been drawn
    // Signalled when the swapchain hands over an image and waited on by the submit that draws into
    // it.
    VkSemaphore acquired = VK_NULL_HANDLE;
    Buffer vertices, indices;
};

// What a surface format needs: its render passes and the pipeline drawn in
// them. Both clear their render area; whole drops the image's old content,
// part keeps it outside that area.
struct PassPipeline {
    // A freshly made swapchain image has no content to keep and must go through whole first; part
    // expects an image that has already been drawn and left in the present layout.
    VkRenderPass whole = VK_NULL_HANDLE, part = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
};

// The record behind the opaque state pointer: attach creates it, the caller holds it, and detach
// frees it. The renderer keeps no list of windows, so each one has to come back through detach.
struct Window {
    GLFWwindow *glfw = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkSurfaceFormatKHR format{};
    VkExtent2D extent{};
    // Points into passes_. Entries of a std::map do not move when others are added, so the pointer
    // holds until shut_down clears the map.
    const PassPipeline *pp = nullptr;
    // images, views, framebuffers and rendered run in parallel: the index given by
    // vkAcquireNextImageKHR selects the matching entry in each. They are filled by
    // rebuild_swapchain and emptied by drop_images.
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    std::vector<VkFramebuffer> framebuffers;
    std::vector<VkSemaphore> rendered; // one per swapchain image: a present may still wait on it
    OutdatedImages outdated;           // per swapchain image
    std::array<FrameSlot, kFramesInFlight> slots{};
    // The slot the next frame uses. It moves on in present(), not when drawing, so a frame given
    // up halfway leaves the same slot for the next try.
    int slot = 0;
    bool stale = true;       // the swapchain no longer fits the window
    bool to_present = false; // a drawn picture waits for present()
    // Index of the image acquired last; draw_frame sets it, and record and present() read it, so
    // it has to stay unchanged between drawing and presenting.
    std::uint32_t image = 0;
};

// init() builds the chain instance, device, shared objects; attach() then gives each window its
// surface, slots and swapchain. A frame is render() or render_part(), which acquires an image,
// records and submits, followed by present(), which shows it. Texture copies go to the same queue
// as the frames, and this order of submission is what keeps them apart without waiting. Most
// public methods do nothing when the device or the window is missing.
class VulkanRenderer final : public Renderer {
public:
    // Windows are not released from here: their swapchains and slots need the device, so they must
    // have been detached before.
    ~VulkanRenderer() override { shut_down(); }

    // GLFW would otherwise create an OpenGL context with the window, and a window with a context
    // cannot get a Vulkan surface. The hint only affects windows created after it.
    void window_hints() override { glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API); }

    // Each step uses what the one before has made, so the first failure stops the chain. shut_down
    // then frees whatever exists, which works at every stage because it tests the handles, and the
    // text stays readable through failure().
    Status init() override {
        Status st = create_instance();
        if (st) st = pick_device();
        if (st) st = create_device();
        if (st) st = create_shared_objects();
        if (!st) {
            failure_ = st.error().text;
            shut_down();
        }
        return st;
    }

    // Vulkan has no current context: every call names its device, queue or command buffer.
    void make_current(GLFWwindow *) override {}

    // The order matters: the format picks the render passes that the framebuffers need, and the
    // slots must exist before rebuild_swapchain renews their semaphores. Returns null on failure
    // with the reason in failure_; otherwise the caller owns the record until detach.
    void *attach(GLFWwindow *glfw) override {
        if (!device_) {
            failure_ = "Vulkan : aucun périphérique";
            return nullptr;
        }
        // The unique_ptr frees only the record on an early return; once a surface exists, the
        // Vulkan objects need destroy_window as well.
        auto w = std::make_unique<Window>();
        w->glfw = glfw;
        if (VkResult r = glfwCreateWindowSurface(instance_, glfw, nullptr, &w->surface); r != VK_SUCCESS) {
            failure_ = "Vulkan : surface de fenêtre impossible (" + code_text(r) + ")";
            return nullptr;
        }
        // The queue family was chosen before any window existed, from GLFW's general answer for
        // the display. The real surface is asked here, and Vulkan requires this answer before a
        // swapchain may be made on it.
        VkBool32 supported = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(physical_, queue_family_, w->surface, &supported);
        Status st = supported ? Status::success() : make_error("Vulkan : la surface de fenêtre n'est pas affichable");
        if (st) st = choose_format(*w);
        if (st) st = create_slots(*w);
        // A window without area passes here too: it is attached with no swapchain, and a later
        // frame with a size creates one.
        if (st) st = rebuild_swapchain(*w);
        if (!st) {
            failure_ = st.error().text;
            destroy_window(*w);
            return nullptr;
        }
        return w.release();
    }

    // The device goes idle first because a submitted frame may still use the window's command
    // buffers, vertex data and images. A null state is accepted and ignored.
    void detach(void *state) override {
        auto *w = static_cast<Window *>(state);
        if (!w) return;
        if (device_) vkDeviceWaitIdle(device_);
        destroy_window(*w);
        delete w;
    }

    // No part given means that the whole window has changed, so every image of the swapchain needs
    // the full picture again.
    void render(void *state, ImDrawData *d, int fb_w, int fb_h) override {
        draw_frame(static_cast<Window *>(state), d, fb_w, fb_h, std::nullopt);
    }

    void render_part(void *state, ImDrawData *d, int fb_w, int fb_h, PixelBox part) override {
        draw_frame(static_cast<Window *>(state), d, fb_w, fb_h, part);
    }

    // Holds for any attached window while the device lives, since the swapchain images are kept
    // and the outdated area of each one is tracked.
    bool keeps_picture(void *state) const override { return state && device_; }

    // Shows the picture left by draw_frame. When the frame was skipped or its submit failed,
    // to_present is false and the call does nothing, so it can follow each render without a check.
    void present(void *state) override {
        auto *w = static_cast<Window *>(state);
        if (!w || !w->to_present) return;
        w->to_present = false;
        auto info = vk_struct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
        info.waitSemaphoreCount = 1;
        // The semaphore belongs to the image, not to the slot. The slot's fence tells that drawing
        // is over but not that the present has consumed its semaphore; the image coming back from
        // the swapchain does.
        info.pWaitSemaphores = &w->rendered[w->image];
        info.swapchainCount = 1;
        info.pSwapchains = &w->swapchain;
        info.pImageIndices = &w->image;
        VkResult r = vkQueuePresentKHR(queue_, &info);
        // VK_SUBOPTIMAL_KHR lands here as well: the picture was shown, but the next frame starts
        // with a new swapchain.
        if (r != VK_SUCCESS) w->stale = true;
        // With two slots the index goes 0, 1, 0, 1.
        w->slot = (w->slot + 1) % kFramesInFlight;
    }

    // Returns the id under which draw commands name the texture, or 0 when the picture is not
    // valid, the device is missing or the image cannot be made.
    std::uint64_t create_texture(PixelView image) override {
        if (!image.valid() || !device_) return 0;
        Texture t;
        if (!make_filled_image(t, image)) return 0;
        // Ids count up from 1 and are not given out again, so a draw command holding the id of a
        // destroyed texture finds nothing rather than another picture.
        const std::uint64_t id = next_texture_++;
        textures_[id] = t;
        return id;
    }

    // Replaces the whole picture. At the same size the pixels are copied into the existing image
    // and its descriptor set stays as it is; an unknown id or a picture that is not valid changes
    // nothing.
    void update_texture(std::uint64_t id, PixelView image) override {
        auto it = textures_.find(id);
        if (it == textures_.end() || !image.valid()) return;
        Texture &t = it->second;
        if (t.width == image.width && t.height == image.height) {
            (void)upload(t, 0, image, false);
            return;
        }
        // Another size: a new image under the same id, once no frame samples the old one.
        Texture fresh;
        // The new image is complete before the old one is touched, so on failure the texture goes
        // on showing its previous picture.
        if (!make_filled_image(fresh, image)) return;
        // The wait also covers copies into the old image that are still queued.
        vkDeviceWaitIdle(device_);
        free_image(t);
        t = fresh;
    }

    // Replaces a band of rows and leaves the others. The check runs against the size of the stored
    // texture, because a copy region reaching past the image is not allowed in Vulkan. Eight rows
    // given with first_row 100 replace rows 100 to 107.
    void update_texture_rows(std::uint64_t id, int first_row, PixelView rows) override {
        auto it = textures_.find(id);
        if (it == textures_.end() || !rows.fit(it->second.width, it->second.height, first_row)) return;
        (void)upload(it->second, first_row, rows, false);
    }

    // Frames in flight may still sample the image through its descriptor set, and both may only be
    // freed once the device has finished. This stalls the GUI thread, which makes it costly to
    // call for every frame.
    void destroy_texture(std::uint64_t id) override {
        auto it = textures_.find(id);
        if (it == textures_.end()) return;
        vkDeviceWaitIdle(device_);
        free_image(it->second);
        textures_.erase(it);
    }

    // Plain "Vulkan" until pick_device adds the device name. The pointer reads into name_ and
    // holds as long as that string is not changed.
    const char *name() const override { return name_.c_str(); }
    std::string failure() const override { return failure_; }

private:
    // Draws d into the window's next image and leaves it for present(): the
    // whole picture, or when part is given, only what differs in that image
    // from the picture (part and what changed since the image was drawn).
    void draw_frame(Window *w, ImDrawData *d, int fb_w, int fb_h, std::optional<PixelBox> part) {
        if (!w || !device_) return;
        // Cleared before anything can fail, so that every early return below also turns the
        // following present() into a no-op.
        w->to_present = false;
        reap_uploads(false);
        // A minimised window has no area; finished copies have still been taken back just above.
        if (fb_w <= 0 || fb_h <= 0) return;
        // Going from 800 x 600 to 1024 x 600 is caught here even if the driver has reported
        // nothing. A rebuild may succeed without giving a swapchain, when the surface itself has
        // no area, hence the second test.
        if (w->stale || int(w->extent.width) != fb_w || int(w->extent.height) != fb_h) {
            if (!rebuild_swapchain(*w) || w->swapchain == VK_NULL_HANDLE) return;
        }
        // Noted after a possible rebuild, which resets the record, and before the waits, which may
        // give up: the change of a skipped frame is then still known when the next one is drawn.
        w->outdated.changed(part);
        FrameSlot &slot = w->slots[std::size_t(w->slot)];
        // Once this returns, the GPU has finished with the slot's command buffer, vertices and
        // indices, and they can be overwritten. The fence is not reset here, so a return before
        // the submit leaves it signalled and the next frame does not wait for work that was not
        // sent.
        if (vkWaitForFences(device_, 1, &slot.done, VK_TRUE, kAcquireTimeoutNs) != VK_SUCCESS) return;
        VkResult r =
            vkAcquireNextImageKHR(device_, w->swapchain, kAcquireTimeoutNs, slot.acquired, VK_NULL_HANDLE, &w->image);
        // No image was acquired in this case, so the same frame can try once more on a new
        // swapchain. slot is a reference and sees the acquire semaphore that the rebuild has
        // replaced.
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            w->stale = true;
            if (!rebuild_swapchain(*w) || w->swapchain == VK_NULL_HANDLE) return;
            r = vkAcquireNextImageKHR(device_, w->swapchain, kAcquireTimeoutNs, slot.acquired, VK_NULL_HANDLE,
                                      &w->image);
        }
        // The image has been acquired and its semaphore will be signalled, so this frame must go
        // through to the submit.
        if (r == VK_SUBOPTIMAL_KHR) {
            w->stale = true; // drawn now, rebuilt next time
        } else if (r != VK_SUCCESS) {
            // A time-out says nothing about the swapchain: the frame is dropped and the next one
            // tries again. Any other error leads to a rebuild.
            if (r != VK_TIMEOUT && r != VK_NOT_READY) w->stale = true;
            return;
        }
        if (!fill_buffers(slot, d)) {
            // The acquired picture must still be given back: it is shown cleared.
            d = nullptr;
        }
        // Asked only now because the area depends on which image was acquired. If A and B
        // alternate and a small box changed in each of the last two frames, the image drawn two
        // frames ago lacks both boxes while the other lacks one. A cleared picture covers the
        // whole image.
        const PixelBox area = d ? w->outdated.outdated(w->image) : whole_of(*w);
        record(*w, slot, d, fb_w, fb_h, area);
        // Reset as late as possible, directly before the submit that will signal it again. Reset
        // any earlier, an early return would leave a fence that nothing signals.
        vkResetFences(device_, 1, &slot.done);
        // Only writing colour waits for the image; vertex work can start before. The stage must
        // match the source stage of the dependency in make_pass, which ties the layout change to
        // this same wait.
        const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &slot.acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &slot.cmd;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &w->rendered[w->image];
        if (vkQueueSubmit(queue_, 1, &submit, slot.done) != VK_SUCCESS) {
            // The fence will not come: a fresh one keeps the slot usable.
            vkDestroyFence(device_, slot.done, nullptr);
            slot.done = signalled_fence();
            // The acquired image was not presented and its semaphores are in doubt; a new
            // swapchain replaces them all.
            w->stale = true;
            return;
        }
        w->outdated.drawn(w->image, d != nullptr); // a cleared picture is not the window's
        w->to_present = true;
    }

    // Asking GLFW for support is what opens the loader, so it comes first. The instance then
    // enables exactly the extensions GLFW names for the window system, without which
    // glfwCreateWindowSurface cannot work.
    Status create_instance() {
        if (!glfwVulkanSupported()) return make_error("Vulkan : bibliothèque ou pilote introuvable");
        std::uint32_t count = 0;
        // The array belongs to GLFW and must not be freed.
        const char **needed = glfwGetRequiredInstanceExtensions(&count);
        if (!needed) return make_error("Vulkan : pas d'extension d'affichage pour ce système de fenêtres");
        vkCreateInstance =
            reinterpret_cast<PFN_vkCreateInstance>(glfwGetInstanceProcAddress(nullptr, "vkCreateInstance"));
        if (!vkCreateInstance) return make_error("Vulkan : bibliothèque ou pilote introuvable");
        auto app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
        // Nothing above core 1.0 is requested, so calls added to this renderer must stay within it
        // or come from an enabled extension.
        app.apiVersion = VK_API_VERSION_1_0;
        auto info = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
        info.pApplicationInfo = &app;
        info.enabledExtensionCount = count;
        info.ppEnabledExtensionNames = needed;
        if (VkResult r = vkCreateInstance(&info, nullptr, &instance_); r != VK_SUCCESS) {
            // A null handle tells shut_down that there is no instance to destroy.
            instance_ = VK_NULL_HANDLE;
            return make_error("Vulkan : aucun pilote (" + code_text(r) + ")");
        }
        if (auto missing = load_functions(instance_)) {
            // Without its functions the instance cannot even be destroyed through them.
            auto destroy =
                reinterpret_cast<PFN_vkDestroyInstance>(glfwGetInstanceProcAddress(instance_, "vkDestroyInstance"));
            if (destroy) destroy(instance_, nullptr);
            instance_ = VK_NULL_HANDLE;
            return make_error("Vulkan : fonction " + *missing + " absente du pilote");
        }
        return Status::success();
    }

    // The device that can draw and show pictures on this display, a real GPU
    // before a software one.
    Status pick_device() {
        // The usual pair of calls: the first asks how many, the second fills the list and may
        // return fewer, which is why the vector is cut to count afterwards.
        std::uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance_, &count, nullptr);
        std::vector<VkPhysicalDevice> devices(count);
        if (count) vkEnumeratePhysicalDevices(instance_, &count, devices.data());
        devices.resize(count);
        auto rank = [](VkPhysicalDeviceType t) {
            switch (t) {
            case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
            case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
            case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
            case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
            default: return 4;
            }
        };
        // One above the worst rank, so any usable device beats it. The comparison is strict: an
        // integrated GPU listed first (1) gives way to a discrete one (0), while of two discrete
        // ones the first listed stays.
        int best = 5;
        for (VkPhysicalDevice pd : devices) {
            // create_device enables this extension, and creation fails on a device without it.
            if (!has_swapchain(pd)) continue;
            std::uint32_t nq = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(pd, &nq, nullptr);
            std::vector<VkQueueFamilyProperties> families(nq);
            vkGetPhysicalDeviceQueueFamilyProperties(pd, &nq, families.data());
            for (std::uint32_t q = 0; q < nq; ++q) {
                // One family must both draw and present. That lets a single queue do everything
                // and lets images and buffers stay in exclusive sharing mode.
                if (!(families[q].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
                if (!glfwGetPhysicalDevicePresentationSupport(instance_, pd, q)) continue;
                VkPhysicalDeviceProperties props;
                vkGetPhysicalDeviceProperties(pd, &props);
                if (rank(props.deviceType) < best) {
                    best = rank(props.deviceType);
                    physical_ = pd;
                    queue_family_ = q;
                    name_ = std::string("Vulkan (") + props.deviceName + ")";
                }
                // The first suitable family settles the device; further ones would give the same
                // rank.
                break;
            }
        }
        if (!physical_) return make_error("Vulkan : aucun périphérique capable d'afficher sur cet écran");
        return Status::success();
    }

    // Compares names only, since the extension is enabled by name and no particular revision is
    // asked for.
    static bool has_swapchain(VkPhysicalDevice pd) {
        std::uint32_t n = 0;
        vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, nullptr);
        std::vector<VkExtensionProperties> ext(n);
        vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, ext.data());
        for (std::uint32_t i = 0; i < n; ++i)
            if (std::strcmp(ext[i].extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0) return true;
        return false;
    }

    Status create_device() {
        const float priority = 1.0f;
        auto q = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        q.queueFamilyIndex = queue_family_;
        q.queueCount = 1;
        q.pQueuePriorities = &priority;
        const char *ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
        auto info = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
        info.queueCreateInfoCount = 1;
        info.pQueueCreateInfos = &q;
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = &ext;
        if (VkResult r = vkCreateDevice(physical_, &info, nullptr, &device_); r != VK_SUCCESS) {
            // Every later method tests device_, so it has to be null rather than undefined after a
            // failure.
            device_ = VK_NULL_HANDLE;
            return make_error("Vulkan : création du périphérique impossible (" + code_text(r) + ")");
        }
        // The queue belongs to the device and is not destroyed separately.
        vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
        // Memory types do not change during the life of the device, so they are read once and
        // memory_type searches this copy.
        vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
        return Status::success();
    }

    // Made once for all windows, in the order of their use: the sampler goes into the set layout
    // and the set layout into the pipeline layout. Each handle is stored in its member as soon as
    // it exists, so a failure midway leaves nothing that shut_down cannot find.
    Status create_shared_objects() {
        auto pool = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        // Lets a command buffer be recorded again on its own. Frame slots reset theirs explicitly,
        // and spare uploads rely on vkBeginCommandBuffer resetting theirs implicitly.
        pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool.queueFamilyIndex = queue_family_;
        if (vkCreateCommandPool(device_, &pool, nullptr, &commands_) != VK_SUCCESS)
            return make_error("Vulkan : réserve de commandes impossible");

        auto s = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
        s.magFilter = VK_FILTER_LINEAR;
        s.minFilter = VK_FILTER_LINEAR;
        s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        // Sampling at a picture's border repeats its edge pixel; wrapping would blend in pixels
        // from the opposite side.
        s.addressModeU = s.addressModeV = s.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        // One level and the same filter both ways: the level of detail is fixed.
        s.minLod = 0.0f;
        s.maxLod = 0.0f;
        if (vkCreateSampler(device_, &s, nullptr, &sampler_) != VK_SUCCESS)
            return make_error("Vulkan : échantillonneur impossible");

        VkDescriptorSetLayoutBinding binding{};
        binding.binding = 0;
        binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        binding.descriptorCount = 1;
        binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
        // The sampler is fixed in the layout, so the texture descriptors carry only an image view
        // and the sampler must live as long as the layout.
        binding.pImmutableSamplers = &sampler_;
        auto dl = vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        dl.bindingCount = 1;
        dl.pBindings = &binding;
        if (vkCreateDescriptorSetLayout(device_, &dl, nullptr, &set_layout_) != VK_SUCCESS)
            return make_error("Vulkan : disposition des descripteurs impossible");

        // Sixteen bytes for the vertex shader: scale x and y, then translation x and y. The size
        // and stage must agree with the push in draw().
        VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 4 * sizeof(float)};
        auto pl = vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
        pl.setLayoutCount = 1;
        pl.pSetLayouts = &set_layout_;
        pl.pushConstantRangeCount = 1;
        pl.pPushConstantRanges = &push;
        if (vkCreatePipelineLayout(device_, &pl, nullptr, &pipeline_layout_) != VK_SUCCESS)
            return make_error("Vulkan : disposition du pipeline impossible");

        // codeSize counts bytes, although the code is given as 32-bit words; sizeof on the arrays
        // gives just that.
        auto module = [this](const std::uint32_t *words, std::size_t bytes, VkShaderModule &out) {
            auto m = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
            m.codeSize = bytes;
            m.pCode = words;
            return vkCreateShaderModule(device_, &m, nullptr, &out) == VK_SUCCESS;
        };
        if (!module(imgui_vert_spv, sizeof imgui_vert_spv, vert_) ||
            !module(imgui_frag_spv, sizeof imgui_frag_spv, frag_))
            return make_error("Vulkan : chargement des shaders impossible");
        return Status::success();
    }

    // A render pass into a swapchain image; the image's content outside the
    // render area survives unless it is dropped at the start.
    VkRenderPass make_pass(VkFormat format, bool drop_content) {
        // The clear at the start touches only the render area, which is what lets the partial pass
        // erase and redraw one box. The store at the end keeps the result for later partial frames
        // as well as for the display.
        VkAttachmentDescription colour{};
        colour.format = format;
        colour.samples = VK_SAMPLE_COUNT_1_BIT;
        colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // The partial pass must name the real layout, as UNDEFINED would allow the driver to
        // discard the pixels. It is therefore valid only for an image that an earlier pass has
        // left in PRESENT_SRC.
        colour.initialLayout = drop_content ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        colour.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription sub{};
        sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        sub.colorAttachmentCount = 1;
        sub.pColorAttachments = &ref;
        // The picture is written only once the swapchain has given it back.
        VkSubpassDependency dep{};
        dep.srcSubpass = VK_SUBPASS_EXTERNAL;
        dep.dstSubpass = 0;
        // The same stage as the semaphore wait in draw_frame. The two together hold back the
        // layout change at the start of the pass until the image is available.
        dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        auto rp = vk_struct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
        rp.attachmentCount = 1;
        rp.pAttachments = &colour;
        rp.subpassCount = 1;
        rp.pSubpasses = &sub;
        rp.dependencyCount = 1;
        rp.pDependencies = &dep;
        VkRenderPass pass = VK_NULL_HANDLE;
        if (vkCreateRenderPass(device_, &rp, nullptr, &pass) != VK_SUCCESS) return VK_NULL_HANDLE;
        return pass;
    }

    // Accepts a half-made record, because each handle is tested, and leaves it null so that a
    // second call is harmless.
    void destroy_passes(PassPipeline &pp) {
        if (pp.pipeline) vkDestroyPipeline(device_, pp.pipeline, nullptr);
        if (pp.whole) vkDestroyRenderPass(device_, pp.whole, nullptr);
        if (pp.part) vkDestroyRenderPass(device_, pp.part, nullptr);
        pp = {};
    }

    // The render passes and pipeline of a surface format, made once. The two
    // passes differ only in their start: one pipeline and one framebuffer
    // serve both.
    const PassPipeline *pass_for(VkFormat format) {
        // Windows whose surfaces have the same format share one entry; only the first of them pays
        // for building the pipeline.
        if (auto it = passes_.find(format); it != passes_.end()) return &it->second;
        PassPipeline pp;
        pp.whole = make_pass(format, true);
        pp.part = make_pass(format, false);
        if (!pp.whole || !pp.part) {
            destroy_passes(pp);
            return nullptr;
        }

        VkPipelineShaderStageCreateInfo stages[2]{};
        stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vert_;
        stages[0].pName = "main";
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = frag_;
        stages[1].pName = "main";
        // One interleaved buffer in ImGui's own vertex layout. The offsets come from the struct,
        // so they follow its definition; the colour's four bytes reach the shader as values from 0
        // to 1, with 255 becoming 1.0.
        VkVertexInputBindingDescription vb{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
        VkVertexInputAttributeDescription attrs[3] = {
            {0, 0, VK_FORMAT_R32G32_SFLOAT, std::uint32_t(offsetof(ImDrawVert, pos))},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, std::uint32_t(offsetof(ImDrawVert, uv))},
            {2, 0, VK_FORMAT_R8G8B8A8_UNORM, std::uint32_t(offsetof(ImDrawVert, col))},
        };
        auto vi =
            vk_struct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
        vi.vertexBindingDescriptionCount = 1;
        vi.pVertexBindingDescriptions = &vb;
        vi.vertexAttributeDescriptionCount = 3;
        vi.pVertexAttributeDescriptions = attrs;
        auto ia = vk_struct<VkPipelineInputAssemblyStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
        ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        auto vp = vk_struct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
        // Only the counts are fixed here. The rectangles are dynamic state set in draw(), so
        // resizing a window does not need a new pipeline.
        vp.viewportCount = 1;
        vp.scissorCount = 1;
        auto ras = vk_struct<VkPipelineRasterizationStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
        ras.polygonMode = VK_POLYGON_MODE_FILL;
        // Triangles are drawn whichever way they wind, so no draw data can vanish because of its
        // vertex order.
        ras.cullMode = VK_CULL_MODE_NONE;
        ras.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        ras.lineWidth = 1.0f;
        auto ms =
            vk_struct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
        ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        // The same blending as the OpenGL renderer, so both draw the same picture.
        VkPipelineColorBlendAttachmentState blend{};
        // White at alpha 0.25 over opaque black gives colour 0.25 x 1 + 0.75 x 0 = 0.25 and alpha
        // 0.25 + 0.75 x 1 = 1. The alpha factors differ from the colour ones so that an opaque
        // background stays opaque.
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.colorBlendOp = VK_BLEND_OP_ADD;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.alphaBlendOp = VK_BLEND_OP_ADD;
        blend.colorWriteMask =
            VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        auto cb =
            vk_struct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
        cb.attachmentCount = 1;
        cb.pAttachments = &blend;
        // Left at zero, with depth and stencil tests off: the passes have no depth attachment and
        // the order of the draw commands decides what lies on top.
        auto ds = vk_struct<VkPipelineDepthStencilStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
        const VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        auto dy = vk_struct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
        dy.dynamicStateCount = 2;
        dy.pDynamicStates = dyn;
        auto gp = vk_struct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
        gp.stageCount = 2;
        gp.pStages = stages;
        gp.pVertexInputState = &vi;
        gp.pInputAssemblyState = &ia;
        gp.pViewportState = &vp;
        gp.pRasterizationState = &ras;
        gp.pMultisampleState = &ms;
        gp.pDepthStencilState = &ds;
        gp.pColorBlendState = &cb;
        gp.pDynamicState = &dy;
        gp.layout = pipeline_layout_;
        // Vulkan lets a pipeline run in any pass compatible with this one, and load operations and
        // initial layouts do not count for that. A change to the format or sample count of only
        // one of the passes would break it.
        gp.renderPass = pp.whole;
        if (vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &gp, nullptr, &pp.pipeline) != VK_SUCCESS) {
            pp.pipeline = VK_NULL_HANDLE;
            destroy_passes(pp);
            return nullptr;
        }
        // The address of the entry in the map, not of the local record, so windows can keep it.
        return &(passes_[format] = pp);
    }

    // 8-bit colour without sRGB conversion, as the OpenGL renderer writes.
    Status choose_format(Window &w) {
        std::uint32_t n = 0;
        vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, w.surface, &n, nullptr);
        std::vector<VkSurfaceFormatKHR> formats(n);
        if (n) vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, w.surface, &n, formats.data());
        formats.resize(n);
        if (formats.empty()) return make_error("Vulkan : la surface n'offre aucun format");
        // The fallback when neither wanted format is offered: colours may then be converted
        // differently, but the window still shows.
        w.format = formats.front();
        // The wanted formats form the outer loop, so their order decides and not the surface's. If
        // the surface lists RGBA before BGRA, BGRA is still taken.
        for (VkFormat want : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM})
            for (const VkSurfaceFormatKHR &f : formats)
                if (f.format == want) {
                    w.format = f;
                    goto chosen;
                }
    chosen:
        // A surface reporting UNDEFINED accepts any format, but a swapchain and a render pass need
        // a real one.
        if (w.format.format == VK_FORMAT_UNDEFINED) w.format.format = VK_FORMAT_B8G8R8A8_UNORM;
        w.pp = pass_for(w.format.format);
        if (!w.pp) return make_error("Vulkan : pipeline de dessin impossible");
        return Status::success();
    }

    // Boxes include their first corner and exclude the second: an 800 x 600 window gives {0, 0,
    // 800, 600}. record compares against this box to choose the pass.
    static PixelBox whole_of(const Window &w) { return {0, 0, int(w.extent.width), int(w.extent.height)}; }

    // Created signalled because draw_frame waits before it submits: the first wait on a new slot
    // must return at once, with no earlier frame to signal the fence.
    VkFence signalled_fence() {
        auto f = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        f.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        VkFence fence = VK_NULL_HANDLE;
        vkCreateFence(device_, &f, nullptr, &fence);
        return fence;
    }

    VkSemaphore semaphore() {
        auto s = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
        VkSemaphore sem = VK_NULL_HANDLE;
        vkCreateSemaphore(device_, &s, nullptr, &sem);
        return sem;
    }

    // Vertex and index buffers are not made here; fill_buffers creates them at the first frame
    // that needs them. On failure the slots already filled stay in the window for destroy_window.
    Status create_slots(Window &w) {
        for (FrameSlot &s : w.slots) {
            auto a = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
            a.commandPool = commands_;
            a.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            a.commandBufferCount = 1;
            if (vkAllocateCommandBuffers(device_, &a, &s.cmd) != VK_SUCCESS) s.cmd = VK_NULL_HANDLE;
            s.done = signalled_fence();
            s.acquired = semaphore();
            if (!s.cmd || !s.done || !s.acquired) return make_error("Vulkan : objets de synchronisation impossibles");
        }
        return Status::success();
    }

    // A swapchain of the window's current size; none (and no error) while
    // the window has no area.
    Status rebuild_swapchain(Window &w) {
        VkSurfaceCapabilitiesKHR caps;
        if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, w.surface, &caps); r != VK_SUCCESS)
            return make_error("Vulkan : état de la surface illisible (" + code_text(r) + ")");
        VkExtent2D extent = caps.currentExtent;
        // This value means that the surface leaves its size to the swapchain. The framebuffer size
        // is then used within the allowed limits: 5000 pixels wide with a maximum of 4096 becomes
        // 4096.
        if (extent.width == 0xFFFFFFFFu) {
            int fw = 0, fh = 0;
            glfwGetFramebufferSize(w.glfw, &fw, &fh);
            extent.width =
                std::clamp(std::uint32_t(std::max(fw, 0)), caps.minImageExtent.width, caps.maxImageExtent.width);
            extent.height =
                std::clamp(std::uint32_t(std::max(fh, 0)), caps.minImageExtent.height, caps.maxImageExtent.height);
        }
        // Frames still being drawn use the views and framebuffers that are about to be destroyed.
        // For the same reason a rebuild is a visible pause and is done only when the size or the
        // swapchain requires it.
        vkDeviceWaitIdle(device_);
        drop_images(w);
        if (extent.width == 0 || extent.height == 0) { // minimised: nothing to draw into
            if (w.swapchain) vkDestroySwapchainKHR(device_, w.swapchain, nullptr);
            w.swapchain = VK_NULL_HANDLE;
            // Recording the empty size makes the next frame with a real size differ from it, which
            // triggers the rebuild.
            w.extent = extent;
            return Status::success();
        }
        // One more than the minimum, so that the driver holding its share still leaves an image to
        // draw into. A minimum of 2 gives 3, but with a maximum of 2 it goes back to 2; a maximum
        // of 0 means no limit and is not applied.
        std::uint32_t count = std::max(caps.minImageCount + 1, 2u);
        if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);
        auto info = vk_struct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
        info.surface = w.surface;
        info.minImageCount = count;
        info.imageFormat = w.format.format;
        info.imageColorSpace = w.format.colorSpace;
        info.imageExtent = extent;
        info.imageArrayLayers = 1;
        info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        // Identity leaves any rotation to the display system; if that is not offered, the current
        // transform is one the surface accepts.
        info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                                ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                                : caps.currentTransform;
        info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        // Takes the first mode the surface supports, opaque first so that the picture's alpha does
        // not mix the window with what lies behind it.
        for (VkCompositeAlphaFlagBitsKHR a :
             {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
              VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR})
            if (caps.supportedCompositeAlpha & a) {
                info.compositeAlpha = a;
                break;
            }
        info.presentMode = VK_PRESENT_MODE_FIFO_KHR; // always supported; waits for the display, never spins
        // The images keep every pixel drawn into them, hidden or not: a frame redraws only what changed.
        info.clipped = VK_FALSE;
        // Naming the old swapchain lets the driver hand over its resources. It is retired by this
        // call even when creation fails, so it is destroyed in both cases.
        info.oldSwapchain = w.swapchain;
        VkSwapchainKHR made = VK_NULL_HANDLE;
        VkResult r = vkCreateSwapchainKHR(device_, &info, nullptr, &made);
        if (w.swapchain) vkDestroySwapchainKHR(device_, w.swapchain, nullptr);
        w.swapchain = VK_NULL_HANDLE;
        if (r != VK_SUCCESS) return make_error("Vulkan : chaîne d'images impossible (" + code_text(r) + ")");
        w.swapchain = made;
        w.extent = extent;

        // The driver may create more images than the minimum asked for, so the lists take their
        // length from here and not from count.
        std::uint32_t n = 0;
        vkGetSwapchainImagesKHR(device_, w.swapchain, &n, nullptr);
        w.images.resize(n);
        vkGetSwapchainImagesKHR(device_, w.swapchain, &n, w.images.data());
        for (VkImage img : w.images) {
            auto v = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
            v.image = img;
            v.viewType = VK_IMAGE_VIEW_TYPE_2D;
            v.format = w.format.format;
            v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            VkImageView view = VK_NULL_HANDLE;
            if (vkCreateImageView(device_, &v, nullptr, &view) != VK_SUCCESS)
                return make_error("Vulkan : vue d'image impossible");
            // Stored as soon as it is made: if a later step fails, drop_images finds everything
            // created so far.
            w.views.push_back(view);
            auto fb = vk_struct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
            fb.renderPass = w.pp->whole;
            fb.attachmentCount = 1;
            fb.pAttachments = &view;
            fb.width = extent.width;
            fb.height = extent.height;
            fb.layers = 1;
            VkFramebuffer frame = VK_NULL_HANDLE;
            if (vkCreateFramebuffer(device_, &fb, nullptr, &frame) != VK_SUCCESS)
                return make_error("Vulkan : tampon d'image impossible");
            w.framebuffers.push_back(frame);
            w.rendered.push_back(semaphore());
        }
        // Every new image starts wholly outdated. Its first frame thus covers the whole area and
        // takes the pass that accepts undefined content; the partial pass would not be valid on
        // it.
        w.outdated.reset(w.images.size(), whole_of(w));
        // Waits of the old chain are over (device idle): the acquire
        // semaphores start afresh, since a failed frame may have left one signalled.
        for (FrameSlot &s : w.slots) {
            if (s.acquired) vkDestroySemaphore(device_, s.acquired, nullptr);
            s.acquired = semaphore();
        }
        w.stale = false;
        return Status::success();
    }

    // Framebuffers go before the views they refer to. The images belong to the swapchain and are
    // only forgotten, not destroyed. The caller must have made sure that no frame still uses any
    // of these.
    void drop_images(Window &w) {
        for (VkFramebuffer f : w.framebuffers)
            vkDestroyFramebuffer(device_, f, nullptr);
        for (VkImageView v : w.views)
            vkDestroyImageView(device_, v, nullptr);
        for (VkSemaphore s : w.rendered)
            vkDestroySemaphore(device_, s, nullptr);
        w.framebuffers.clear();
        w.views.clear();
        w.rendered.clear();
        w.images.clear();
        w.outdated.reset(0, {});
    }

    // Also cleans up after an attach that failed halfway, so each handle is tested. The swapchain
    // must go before the surface it was made on, and the surface last, since it hangs on the
    // instance and not on the device.
    void destroy_window(Window &w) {
        if (device_) {
            drop_images(w);
            if (w.swapchain) vkDestroySwapchainKHR(device_, w.swapchain, nullptr);
            for (FrameSlot &s : w.slots) {
                if (s.cmd) vkFreeCommandBuffers(device_, commands_, 1, &s.cmd);
                if (s.done) vkDestroyFence(device_, s.done, nullptr);
                if (s.acquired) vkDestroySemaphore(device_, s.acquired, nullptr);
                free_buffer(s.vertices);
                free_buffer(s.indices);
                s = {};
            }
        }
        w.swapchain = VK_NULL_HANDLE;
        if (w.surface) vkDestroySurfaceKHR(instance_, w.surface, nullptr);
        w.surface = VK_NULL_HANDLE;
    }

    // Bit i of bits tells whether memory type i is allowed, and every flag in want must be
    // present. With bits 0110, type 1 only device-local and type 2 host-visible and coherent, a
    // request for the latter two flags returns 2. A want of 0 accepts the first allowed type.
    std::optional<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags want) const {
        for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & want) == want) return i;
        return std::nullopt;
    }

    // A host-visible buffer, mapped for its whole life.
    bool make_buffer(Buffer &b, VkDeviceSize size, VkBufferUsageFlags usage) {
        auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        info.size = size;
        info.usage = usage;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (vkCreateBuffer(device_, &info, nullptr, &b.buffer) != VK_SUCCESS) {
            b = {};
            return false;
        }
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device_, b.buffer, &req);
        // Coherent memory makes a plain memcpy visible to the GPU at the next submit; without it
        // each write would need an explicit flush.
        auto type =
            memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        auto alloc = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = type.value_or(0);
        if (!type || vkAllocateMemory(device_, &alloc, nullptr, &b.memory) != VK_SUCCESS ||
            vkBindBufferMemory(device_, b.buffer, b.memory, 0) != VK_SUCCESS ||
            vkMapMemory(device_, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped) != VK_SUCCESS) {
            free_buffer(b);
            return false;
        }
        // Set last, so a non-zero size implies a mapped, usable buffer; the reuse tests elsewhere
        // compare only the size.
        b.size = size;
        return true;
    }

    // Works on empty and half-made buffers. The GPU must have finished reading, which the callers
    // ensure through a fence or an idle device.
    void free_buffer(Buffer &b) {
        if (b.memory) vkFreeMemory(device_, b.memory, nullptr); // unmaps
        if (b.buffer) vkDestroyBuffer(device_, b.buffer, nullptr);
        b = {};
    }

    // The slot's vertex and index buffers hold the whole draw data; they grow
    // by half again when too small. The slot's last frame is done with them.
    bool fill_buffers(FrameSlot &slot, const ImDrawData *d) {
        // Nothing to draw counts as success: the frame then only clears its area, and the buffers
        // may stay null.
        if (!d || d->TotalVtxCount <= 0 || d->TotalIdxCount <= 0) return true;
        const VkDeviceSize vbytes = VkDeviceSize(d->TotalVtxCount) * sizeof(ImDrawVert);
        const VkDeviceSize ibytes = VkDeviceSize(d->TotalIdxCount) * sizeof(ImDrawIdx);
        auto fit = [this](Buffer &b, VkDeviceSize need, VkBufferUsageFlags usage) {
            // A buffer is not made smaller again: after one large frame it stays at that size
            // until the window goes.
            if (b.size >= need) return true;
            free_buffer(b);
            // A need of 100000 bytes allocates 150000, while 2000 bytes get the floor of 65536.
            // The margin keeps a slowly growing picture from reallocating at every frame.
            return make_buffer(b, std::max<VkDeviceSize>(need + need / 2, 64 * 1024), usage);
        };
        if (!fit(slot.vertices, vbytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
            !fit(slot.indices, ibytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT))
            return false;
        auto *vtx = static_cast<ImDrawVert *>(slot.vertices.mapped);
        auto *idx = static_cast<ImDrawIdx *>(slot.indices.mapped);
        // The lists are laid end to end in their order. draw() recomputes the same offsets from
        // the list sizes, so the two loops must walk the lists alike: after a list of 100 vertices
        // the next starts at vertex 100.
        for (int n = 0; n < d->CmdListsCount; ++n) {
            const ImDrawList *list = d->CmdLists[n];
            std::memcpy(vtx, list->VtxBuffer.Data, std::size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
            std::memcpy(idx, list->IdxBuffer.Data, std::size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
            vtx += list->VtxBuffer.Size;
            idx += list->IdxBuffer.Size;
        }
        return true;
    }

    // Clears area of the acquired image and draws d inside it; an empty area
    // leaves the image as it is.
    void record(Window &w, FrameSlot &slot, const ImDrawData *d, int fb_w, int fb_h, PixelBox area) {
        // Allowed because draw_frame has waited for the slot's fence; a command buffer still in
        // use must not be reset.
        vkResetCommandBuffer(slot.cmd, 0);
        auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(slot.cmd, &begin);
        // The empty command buffer is still submitted: the submit consumes the acquire semaphore
        // and signals the one present() waits on. The image is already in the present layout from
        // its last drawing.
        if (area.empty()) {
            vkEndCommandBuffer(slot.cmd);
            return;
        }
        VkClearValue clear{};
        clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
        auto rp = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        // The full pass spares the driver from loading old pixels. It must not be used for a
        // smaller area, because what lies outside would be lost.
        rp.renderPass = area == whole_of(w) ? w.pp->whole : w.pp->part;
        rp.framebuffer = w.framebuffers[w.image];
        // The box becomes an offset and a size: {10, 20, 110, 70} gives offset 10, 20 and extent
        // 100 x 50.
        rp.renderArea = {{area.x0, area.y0}, {std::uint32_t(area.x1 - area.x0), std::uint32_t(area.y1 - area.y0)}};
        rp.clearValueCount = 1;
        rp.pClearValues = &clear;
        vkCmdBeginRenderPass(slot.cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
        // draw() divides by the display size and binds the slot's buffers, so a zero size or draw
        // data without vertices stops at the cleared area.
        if (d && d->TotalVtxCount > 0 && d->DisplaySize.x > 0 && d->DisplaySize.y > 0)
            draw(w, slot, d, fb_w, fb_h, area);
        vkCmdEndRenderPass(slot.cmd);
        vkEndCommandBuffer(slot.cmd);
    }

    // Replays ImGui's command lists in order into the open render pass. Geometry is sent for the
    // whole window and the scissors alone confine it to area, so a partial frame puts each pixel
    // where a full one would.
    void draw(Window &w, FrameSlot &slot, const ImDrawData *d, int fb_w, int fb_h, PixelBox area) {
        vkCmdBindPipeline(slot.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, w.pp->pipeline);
        const VkDeviceSize zero = 0;
        vkCmdBindVertexBuffers(slot.cmd, 0, 1, &slot.vertices.buffer, &zero);
        // ImDrawIdx is 16 bits wide by default and can be configured to 32; the index type follows
        // its size.
        vkCmdBindIndexBuffer(slot.cmd, slot.indices.buffer, 0,
                             sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
        // The full framebuffer even when only a part is drawn: a smaller viewport would shift and
        // shrink the picture.
        VkViewport viewport{0, 0, float(fb_w), float(fb_h), 0, 1};
        vkCmdSetViewport(slot.cmd, 0, 1, &viewport);
        // Maps ImGui coordinates to the range -1 to 1. With a display 800 wide at position 0, the
        // scale is 0.0025 and the translation -1, so x = 400 gives 0 and x = 800 gives 1. Vulkan's
        // y points down like ImGui's, so nothing is flipped.
        const float scale[2] = {2.0f / d->DisplaySize.x, 2.0f / d->DisplaySize.y};
        const float transform[4] = {scale[0], scale[1], -1.0f - d->DisplayPos.x * scale[0],
                                    -1.0f - d->DisplayPos.y * scale[1]};
        vkCmdPushConstants(slot.cmd, pipeline_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof transform, transform);
        // Clip rectangles are cut to the picture: Vulkan takes no scissor outside it.
        const float max_x = float(std::min<std::uint32_t>(w.extent.width, std::uint32_t(fb_w)));
        const float max_y = float(std::min<std::uint32_t>(w.extent.height, std::uint32_t(fb_h)));
        const ImVec2 off = d->DisplayPos, sc = d->FramebufferScale;
        std::uint32_t vtx_base = 0, idx_base = 0;
        VkDescriptorSet bound = VK_NULL_HANDLE;
        // An offset of -1 cannot come out of the clamping below, so the first visible command is
        // sure to set the scissor, which is dynamic and has no initial value.
        VkRect2D clipped{{-1, -1}, {0, 0}}; // none set yet
        for (int n = 0; n < d->CmdListsCount; ++n) {
            const ImDrawList *list = d->CmdLists[n];
            for (const ImDrawCmd &cmd : list->CmdBuffer) {
                if (cmd.UserCallback) {
                    // ImGui's reset value is a marker and not a function to call. Other callbacks
                    // run now, while the commands are being recorded, not when the GPU draws.
                    if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                    continue;
                }
                // From ImGui units to framebuffer pixels: with a scale of 2 and no offset, a clip
                // from 10 to 110 becomes 20 to 220.
                float x0 = std::max(0.0f, (cmd.ClipRect.x - off.x) * sc.x);
                float y0 = std::max(0.0f, (cmd.ClipRect.y - off.y) * sc.y);
                float x1 = std::min(max_x, (cmd.ClipRect.z - off.x) * sc.x);
                float y1 = std::min(max_y, (cmd.ClipRect.w - off.y) * sc.y);
                if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
                // The whole picture's scissor, cut to the area drawn.
                const int sx = int(x0), sy = int(y0);
                // Origin and size are rounded down separately before the cut: 10.6 to 20.4 gives
                // origin 10 and width 9. Cutting afterwards keeps these edges the same in full and
                // partial frames, so a redrawn box meets its surroundings without a seam.
                const PixelBox cut = PixelBox{sx, sy, sx + int(x1 - x0), sy + int(y1 - y0)}.inside(area);
                if (cut.empty()) continue;
                // The texture id in the command is the number from create_texture. If that texture
                // is gone, the command is skipped rather than drawn with another set.
                auto tex = textures_.find(std::uint64_t(reinterpret_cast<std::uintptr_t>(cmd.GetTexID())));
                if (tex == textures_.end()) continue;
                VkRect2D scissor{{cut.x0, cut.y0}, {std::uint32_t(cut.x1 - cut.x0), std::uint32_t(cut.y1 - cut.y0)}};
                if (scissor.offset.x != clipped.offset.x || scissor.offset.y != clipped.offset.y ||
                    scissor.extent.width != clipped.extent.width || scissor.extent.height != clipped.extent.height) {
                    clipped = scissor;
                    vkCmdSetScissor(slot.cmd, 0, 1, &scissor);
                }
                // Neighbouring commands often share a texture, the font atlas above all, so the
                // set is bound only when it changes.
                if (tex->second.set != bound) {
                    bound = tex->second.set;
                    vkCmdBindDescriptorSets(slot.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &bound,
                                            0, nullptr);
                }
                // Indices count from the start of their own list, so the list's first vertex is
                // passed as an offset added to each of them. Index 5 in a list that follows 100
                // vertices reads vertex 105 when VtxOffset is 0.
                vkCmdDrawIndexed(slot.cmd, cmd.ElemCount, 1, idx_base + cmd.IdxOffset,
                                 std::int32_t(vtx_base + cmd.VtxOffset), 0);
            }
            // Advanced once per list, after its commands, including lists whose commands were all
            // clipped away: their data still takes up room in the buffers.
            vtx_base += std::uint32_t(list->VtxBuffer.Size);
            idx_base += std::uint32_t(list->IdxBuffer.Size);
        }
    }

    // Makes the image, its memory, its view and its descriptor set, but no content: the layout
    // stays undefined and the texture must not be sampled until upload has run with fresh set. On
    // failure t is left empty.
    bool make_image(Texture &t, int width, int height) {
        auto info = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        info.extent = {std::uint32_t(width), std::uint32_t(height), 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vkCreateImage(device_, &info, nullptr, &t.image) != VK_SUCCESS) {
            t = {};
            return false;
        }
        t.width = width;
        t.height = height;
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, t.image, &req);
        // Memory on the device is the fastest to sample; if no allowed type has it, any type the
        // image accepts will do.
        auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (!type) type = memory_type(req.memoryTypeBits, 0);
        auto alloc = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = type.value_or(0);
        if (!type || vkAllocateMemory(device_, &alloc, nullptr, &t.memory) != VK_SUCCESS ||
            vkBindImageMemory(device_, t.image, t.memory, 0) != VK_SUCCESS) {
            free_image(t);
            return false;
        }
        auto v = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        v.image = t.image;
        v.viewType = VK_IMAGE_VIEW_TYPE_2D;
        v.format = VK_FORMAT_R8G8B8A8_UNORM;
        v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (vkCreateImageView(device_, &v, nullptr, &t.view) != VK_SUCCESS || !allocate_set(t)) {
            free_image(t);
            return false;
        }
        // The sampler is null because the set layout already holds a fixed one. The layout named
        // here is the one in which upload leaves the image.
        VkDescriptorImageInfo di{VK_NULL_HANDLE, t.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        auto write = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = t.set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &di;
        // The set is new, so no frame can be using it. It is not written again: a texture that
        // changes size gets a new image with a new set.
        vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
        return true;
    }

    // One set per texture, from pools of kSetsPerPool; a new pool when all are full.
    bool allocate_set(Texture &t) {
        // The first round tries the existing pools, newest last, and adds one if they all refuse;
        // the second round reaches the new pool. If even that refuses, the loop ends and the
        // texture fails, rather than adding pools without end.
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (VkDescriptorPool pool : pools_) {
                auto a = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
                a.descriptorPool = pool;
                a.descriptorSetCount = 1;
                a.pSetLayouts = &set_layout_;
                if (vkAllocateDescriptorSets(device_, &a, &t.set) == VK_SUCCESS) {
                    t.pool = pool;
                    return true;
                }
            }
            VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool};
            auto p = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
            // Without this flag sets could not be returned one by one, as free_image does;
            // returned sets make room for later textures in the same pool.
            p.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
            p.maxSets = kSetsPerPool;
            p.poolSizeCount = 1;
            p.pPoolSizes = &size;
            VkDescriptorPool pool = VK_NULL_HANDLE;
            if (vkCreateDescriptorPool(device_, &p, nullptr, &pool) != VK_SUCCESS) return false;
            pools_.push_back(pool);
        }
        return false;
    }

    // A new image holding the pixels; nothing is left behind on failure.
    bool make_filled_image(Texture &t, PixelView image) {
        // A failed make_image has already cleaned up after itself, so only a failed upload needs
        // the freeing below.
        if (!make_image(t, image.width, image.height)) return false;
        if (upload(t, 0, image, true)) return true;
        vkDeviceWaitIdle(device_);
        free_image(t);
        return false;
    }

    // The caller has made sure that no frame still samples the image.
    void free_image(Texture &t) {
        // The set refers to the view, the view to the image and the image to the memory, so they
        // go in that order. Each handle is tested, which lets make_image call this after a failure
        // at any step.
        if (t.set) vkFreeDescriptorSets(device_, t.pool, 1, &t.set);
        if (t.view) vkDestroyImageView(device_, t.view, nullptr);
        if (t.image) vkDestroyImage(device_, t.image, nullptr);
        if (t.memory) vkFreeMemory(device_, t.memory, nullptr);
        t = {};
    }

    // Copies rows first_row.. of the texture from pixels (as wide as the
    // texture) through a staging buffer. The copy is queued after every frame
    // submitted so far and before every later one, so frames in flight keep
    // the old rows and the next frame sees the new ones; nothing waits here.
    bool upload(Texture &t, int first_row, PixelView pixels, bool fresh) {
        reap_uploads(false); // rows keep coming while every window is minimised and none is drawn
        // Four bytes per pixel: 8 rows of 1024 pixels take 32768 bytes.
        const VkDeviceSize bytes = VkDeviceSize(pixels.width) * VkDeviceSize(pixels.height) * 4;
        Upload u = take_upload(bytes);
        if (!u.cmd) return false;
        // The pixels are copied before the call returns, so the caller can reuse its own buffer at
        // once. The staging buffer is not in use at this point: it is new or its last copy has
        // finished.
        std::memcpy(u.staging.mapped, pixels.rgba, std::size_t(bytes));
        auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(u.cmd, &begin);
        auto to_copy = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        to_copy.srcAccessMask = fresh ? 0 : VK_ACCESS_SHADER_READ_BIT;
        to_copy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // A whole fresh picture drops the old content; rows keep the rest.
        to_copy.oldLayout = fresh ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        to_copy.srcQueueFamilyIndex = to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_copy.image = t.image;
        to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // A barrier reaches back over earlier submissions to the same queue, so the copy waits for
        // the fragment shaders of frames already sent. The barrier after a previous copy ends at
        // this same stage, so two copies into one texture also stay in order. A fresh image has no
        // reader to wait for.
        vkCmdPipelineBarrier(u.cmd, fresh ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                             VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_copy);
        // Row length and image height in the buffer stay 0, which means that the rows follow each
        // other without padding, as the memcpy has laid them out.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageOffset = {0, first_row, 0};
        region.imageExtent = {std::uint32_t(pixels.width), std::uint32_t(pixels.height), 1};
        vkCmdCopyBufferToImage(u.cmd, u.staging.buffer, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // The copied record keeps the image, range and queue families; only the accesses and
        // layouts change.
        VkImageMemoryBarrier to_read = to_copy;
        to_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_read.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        to_read.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        to_read.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        // Holds the fragment shaders of later frames until the rows are written, which lets the
        // next frame be submitted straight away with no fence or semaphore between them.
        vkCmdPipelineBarrier(u.cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &to_read);
        vkEndCommandBuffer(u.cmd);
        auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &u.cmd;
        // A reused upload carries the signalled fence of its last copy. Unless it were reset,
        // reap_uploads would take this copy for finished and give away a staging buffer still
        // being read.
        if (vkResetFences(device_, 1, &u.fence) != VK_SUCCESS ||
            vkQueueSubmit(queue_, 1, &submit, u.fence) != VK_SUCCESS) {
            vkDeviceWaitIdle(device_);
            finish(u);
            return false;
        }
        // From here the list owns the handles; reap_uploads frees or recycles them once the fence
        // is signalled.
        uploads_.push_back(u);
        return true;
    }

    // The objects of a copy of bytes: a finished copy's when one has room,
    // else new ones; no command buffer on failure.
    Upload take_upload(VkDeviceSize bytes) {
        Upload u;
        // The first buffer large enough, not the closest in size; with so few spares a better fit
        // is not worth a search.
        auto roomy =
            std::find_if(spare_.begin(), spare_.end(), [bytes](const Upload &s) { return s.staging.size >= bytes; });
        if (roomy != spare_.end()) {
            // Copied out and then erased, so that a single record holds the handles.
            u = *roomy;
            spare_.erase(roomy);
            return u;
        }
        if (!spare_.empty()) {
            // No spare has room: the command buffer and fence of one are reused and only its
            // staging buffer is replaced. With spares of 65536 bytes, a copy of 100000 frees one
            // of those buffers and makes one of 100000.
            u = spare_.back();
            spare_.pop_back();
            free_buffer(u.staging);
        } else {
            auto a = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
            a.commandPool = commands_;
            a.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            a.commandBufferCount = 1;
            auto f = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
            if (vkAllocateCommandBuffers(device_, &a, &u.cmd) != VK_SUCCESS) u.cmd = VK_NULL_HANDLE;
            if (!u.cmd || vkCreateFence(device_, &f, nullptr, &u.fence) != VK_SUCCESS) {
                u.fence = VK_NULL_HANDLE;
                finish(u);
                return {};
            }
        }
        // Small copies get the minimum size, so the next ones, a few rows more or less, find room
        // in the same buffer.
        if (!make_buffer(u.staging, std::max(bytes, kStagingMinBytes), VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) {
            finish(u);
            return {};
        }
        return u;
    }

    // Frees the objects for good. The copy must have run or not have been submitted. Half-made
    // records are accepted, since each handle is tested.
    void finish(Upload &u) {
        if (u.fence) vkDestroyFence(device_, u.fence, nullptr);
        if (u.cmd) vkFreeCommandBuffers(device_, commands_, 1, &u.cmd);
        free_buffer(u.staging);
        u = {};
    }

    // Takes back the copies that have run (all, waiting, when wait), keeping
    // a few for the next ones.
    void reap_uploads(bool wait) {
        auto done = [&](Upload &u) {
            if (wait) vkWaitForFences(device_, 1, &u.fence, VK_TRUE, UINT64_MAX);
            // Without wait, a copy still running stays in the list and is asked again at the next
            // upload or frame.
            if (vkGetFenceStatus(device_, u.fence) != VK_SUCCESS && !wait) return false;
            // Keeps small buffers up to the limit of four. When waiting, at shut-down, nothing is
            // kept because the command pool and device go next.
            if (!wait && u.staging.size <= kStagingKeptBytes && spare_.size() < kSpareUploads)
                spare_.push_back(u);
            else
                finish(u);
            return true;
        };
        // done has already passed on or freed the handles of the entries it accepts, so erasing
        // them only drops the records.
        uploads_.erase(std::remove_if(uploads_.begin(), uploads_.end(), done), uploads_.end());
    }

    // Runs after a failed init as well as from the destructor, and a second run finds only null
    // handles. Objects go before what they were made from: textures before their descriptor pools,
    // command buffers before the command pool, everything before the device, and the device before
    // the instance.
    void shut_down() {
        if (device_) {
            vkDeviceWaitIdle(device_);
            // The device is idle, so these waits return at once; the call is there to free the
            // copies.
            reap_uploads(true);
            for (Upload &u : spare_)
                finish(u);
            spare_.clear();
            for (auto &[id, t] : textures_)
                free_image(t);
            textures_.clear();
            for (auto &[format, pp] : passes_)
                destroy_passes(pp);
            passes_.clear();
            for (VkDescriptorPool p : pools_)
                vkDestroyDescriptorPool(device_, p, nullptr);
            pools_.clear();
            if (vert_) vkDestroyShaderModule(device_, vert_, nullptr);
            if (frag_) vkDestroyShaderModule(device_, frag_, nullptr);
            if (pipeline_layout_) vkDestroyPipelineLayout(device_, pipeline_layout_, nullptr);
            if (set_layout_) vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
            if (sampler_) vkDestroySampler(device_, sampler_, nullptr);
            if (commands_) vkDestroyCommandPool(device_, commands_, nullptr);
            vkDestroyDevice(device_, nullptr);
        }
        if (instance_) vkDestroyInstance(instance_, nullptr);
        // With device_ null the public methods go back to doing nothing, and the destructor does
        // not free anything twice.
        device_ = VK_NULL_HANDLE;
        instance_ = VK_NULL_HANDLE;
        physical_ = VK_NULL_HANDLE;
        vert_ = frag_ = VK_NULL_HANDLE;
        pipeline_layout_ = VK_NULL_HANDLE;
        set_layout_ = VK_NULL_HANDLE;
        sampler_ = VK_NULL_HANDLE;
        commands_ = VK_NULL_HANDLE;
    }

    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    // The family of the one queue; the command pool must be made for the same one, since its
    // buffers are submitted there.
    std::uint32_t queue_family_ = 0;
    VkPhysicalDeviceMemoryProperties memory_{};
    VkCommandPool commands_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkShaderModule vert_ = VK_NULL_HANDLE, frag_ = VK_NULL_HANDLE;
    // One entry per surface format met so far, kept until shut_down even when the last window
    // using it has closed. Windows point into it, so it must stay a container whose entries do not
    // move.
    std::map<VkFormat, PassPipeline> passes_;
    std::vector<VkDescriptorPool> pools_;
    std::unordered_map<std::uint64_t, Texture> textures_;
    // Starts at 1 because 0 is the answer of a failed create_texture.
    std::uint64_t next_texture_ = 1;
    std::vector<Upload> uploads_; // submitted
    std::vector<Upload> spare_;   // run, ready for the next copy
    std::string name_ = "Vulkan";
    // The text of the last failure of init or attach; a later success does not clear it.
    std::string failure_;
};

} // namespace

// Touches neither the loader nor a device: that happens in init(), whose failure leaves the caller
// free to choose another renderer.
std::unique_ptr<Renderer> make_vulkan_renderer() {
    return std::make_unique<VulkanRenderer>();
}

} // namespace plat::gui::detail
