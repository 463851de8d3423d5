// One frame of 500 sprites from one texture and 50 ten-character labels, drawn through the
// engine (visit, queue, batching, GL), against a bare GL loop that streams and draws the same
// number of quads with the same program and textures. Then the sample's card table standing idle
// against a bare GLFW loop clearing the same window, a label whose Chinese text changes every frame, and
// the first frame of a scene of Chinese text nodes against the same scene in Latin text, each in a
// fresh process counted from its start; these rows run quiet (loaded:0) and with one spinning
// process per core (loaded:1) and print the tail. Needs an X server (DISPLAY).
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net_bench_support.h"

#include "engine/Director.h"
#include "engine/MenuItem.h"
#include "engine/renderer/DrawNode.h"
#include "engine/ui/UIEditBox.h"
#include "engine/ui/UIWidget.h"
#include "engine/GLView.h"
#include "engine/Node.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Label.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Sprite.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/GLStateCache.h"

using namespace engine2d;

namespace {

struct World {
  GLViewImpl* view = nullptr;
  Scene* scene = nullptr;
  Texture2D* texture = nullptr;
  std::vector<Label*> labels;
  bool ok = false;
};

World& world() {
  static World w;
  static bool made = false;
  if (made) return w;
  made = true;
  if (!std::getenv("DISPLAY")) return w;
  w.view = GLViewImpl::createWithRect("renderer bench", Rect(0.f, 0.f, 960.f, 640.f), 1.f);
  if (!w.view) return w;
  w.view->retain();
  Director::getInstance()->setOpenGLView(w.view);
  std::vector<unsigned char> pixels(32 * 32 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
  w.texture = new Texture2D();
  if (!w.texture->initWithData(pixels.data(), pixels.size(), Texture2D::PixelFormat::RGBA8888, 32, 32, Size(32, 32)))
    return w;
  w.scene = Scene::create();
  w.scene->retain();  // the text rows run scenes of their own and then bring it back
  for (int i = 0; i < 500; ++i) {
    Sprite* s = Sprite::createWithTexture(w.texture);
    s->setPosition(static_cast<float>(20 + (i * 37) % 920), static_cast<float>(20 + (i * 53) % 600));
    s->setRotation(static_cast<float>(i % 360));
    w.scene->addChild(s);
  }
  for (int i = 0; i < 50; ++i) {
    Label* l = Label::createWithTTF(TTFConfig("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 18),
                                    "Score " + std::to_string(1000 + i * 17));
    if (!l) return w;
    l->setPosition(static_cast<float>(60 + (i % 10) * 90), static_cast<float>(40 + (i / 10) * 120));
    w.scene->addChild(l);
    w.labels.push_back(l);
  }
  Director::getInstance()->runWithScene(w.scene);
  Director::getInstance()->mainLoop();  // enter the scene, build the atlases
  w.ok = true;
  return w;
}

void BM_EngineFrame(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("needs an X server with GL");
    return;
  }
  Director* director = Director::getInstance();
  for (auto _ : state) {
    director->mainLoop();
    glFinish();
  }
  state.counters["batches"] = director->getRenderer()->getDrawnBatches();
  state.counters["vertices"] = director->getRenderer()->getDrawnVertices();
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

// The same number of quads (500 sprite quads, then the labels' glyph quads as one more
// texture's worth), streamed each frame into one buffer and drawn in two calls.
void BM_BareGLFrame(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("needs an X server with GL");
    return;
  }
  Director::getInstance()->mainLoop();
  const unsigned int vertices = Director::getInstance()->getRenderer()->getDrawnVertices();
  const unsigned int quads = vertices / 4;
  std::vector<V3F_C4B_T2F> verts(static_cast<std::size_t>(quads) * 4);
  std::vector<unsigned short> indices;
  for (unsigned int q = 0; q < quads; ++q) {
    const float x = static_cast<float>((q * 37) % 920), y = static_cast<float>((q * 53) % 600);
    V3F_C4B_T2F* v = &verts[q * 4];
    v[0].vertices = Vec3(x, y + 32, 0); v[0].texCoords = {0, 0};
    v[1].vertices = Vec3(x, y, 0); v[1].texCoords = {0, 1};
    v[2].vertices = Vec3(x + 32, y + 32, 0); v[2].texCoords = {1, 0};
    v[3].vertices = Vec3(x + 32, y, 0); v[3].texCoords = {1, 1};
    for (int k = 0; k < 4; ++k) v[k].colors = Color4B::WHITE;
    for (unsigned short i : {0, 1, 2, 3, 2, 1}) indices.push_back(static_cast<unsigned short>(q * 4 + i));
  }
  GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
  GLFWwindow* window = w.view->getWindow();
  GLuint vbo = 0, ibo = 0;
  glGenBuffers(1, &vbo);
  glGenBuffers(1, &ibo);
  Mat4 ortho;
  ortho.m[0] = 2.f / 960.f;
  ortho.m[5] = 2.f / 640.f;
  ortho.m[12] = -1.f;
  ortho.m[13] = -1.f;
  const GLint mvp = program->getUniformLocation(GLProgram::UNIFORM_NAME_MVP_MATRIX);
  const std::size_t spriteIndices = 500 * 6;
  for (auto _ : state) {
    glViewport(0, 0, 960, 640);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glUseProgram(program->getProgram());
    glUniformMatrix4fv(mvp, 1, GL_FALSE, ortho.m);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(V3F_C4B_T2F)), verts.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STREAM_DRAW);
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, vertices)));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V3F_C4B_T2F), reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, texCoords)));
    glBindTexture(GL_TEXTURE_2D, w.texture->getName());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(spriteIndices), GL_UNSIGNED_SHORT, nullptr);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size() - spriteIndices), GL_UNSIGNED_SHORT,
                   reinterpret_cast<void*>(spriteIndices * 2));
    glfwSwapBuffers(window);
    glFinish();
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &vbo);
  glDeleteBuffers(1, &ibo);
  GL::invalidateStateCache();
  state.counters["vertices"] = static_cast<double>(verts.size());
}
BENCHMARK(BM_BareGLFrame)->Unit(benchmark::kMicrosecond);

// ---- Rows with the engine thread's CPU time, quiet and loaded ----

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

void reportCpu(benchmark::State& state, const std::string& prefix, const std::vector<double>& seconds) {
  state.counters[prefix + "cpu_mean_us"] = mean(seconds) * 1e6;
  netbench::reportTail(state, prefix + "cpu_", seconds);
}

const char* kTableFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The sample game's table as its script builds it: a green layer, 17 cards (a white rectangle
// with a dark border, drawn by a DrawNode, and a 14 px label child), the play's label and the
// "Deal again" item, nothing moving.
Scene* sampleTable() {
  static const char* texts[] = {"jk", "2S", "2C", "2D", "AH", "KC", "QH", "10S", "10H",
                                "10C", "9H", "7H", "5S", "4S", "4H", "3C", "3D"};
  Scene* scene = Scene::create();
  LayerColor* table = LayerColor::create(Color4B(0, 96, 48, 255), 960.f, 640.f);
  scene->addChild(table, -1);
  for (int i = 0; i < 17; ++i) {
    DrawNode* face = DrawNode::create();
    face->drawSolidRect(Vec2(0, 0), Vec2(40, 60), Color4F(1, 1, 1, 1));
    face->drawRect(Vec2(0, 0), Vec2(40, 60), Color4F(40 / 255.f, 40 / 255.f, 40 / 255.f, 1));
    Label* label = Label::createWithTTF(texts[i], kTableFont, 14);
    label->setColor(i % 2 ? Color3B(200, 0, 0) : Color3B(0, 0, 0));
    label->setPosition(20, 40);
    face->addChild(label);
    face->setPosition(static_cast<float>(140 + i * 40), 140.f);
    table->addChild(face, i);
  }
  Label* play = Label::createWithTTF("best play: 3C 3D (type 2)", kTableFont, 24);
  play->setPosition(480, 420);
  table->addChild(play);
  MenuItemFont* again = MenuItemFont::create("Deal again");
  again->setPosition(480, 560);
  table->addChild(again, 100);
  return scene;
}

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sleeps to the next tick of a 60 Hz clock, as the client's run loop paces its frames.
struct FramePacer {
  timespec next{};
  FramePacer() { clock_gettime(CLOCK_MONOTONIC, &next); }
  void wait() {
    next.tv_nsec += 1000000000L / 60;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) next = now;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
  }
};

// The idle table's frames and a bare GLFW loop's (poll, clear the same window, swap), one of each
// in turn at 60 frames a second, so both see the same load. Each frame is timed to its end
// (glFinish) in the whole process's CPU: the engine thread and the GL driver's threads alike.
void BM_IdleSampleTable(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("needs an X server with GL");
    return;
  }
  Director* director = Director::getInstance();
  director->replaceScene(sampleTable());
  for (int i = 0; i < 5; ++i) director->mainLoop();
  glFinish();
  const unsigned int batches = director->getRenderer()->getDrawnBatches();
  const unsigned int vertices = director->getRenderer()->getDrawnVertices();
  netbench::BackgroundLoad load(state.range(0) != 0);
  std::vector<double> engine, engineThread, floor;
  GLFWwindow* window = w.view->getWindow();
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  FramePacer pacer;
  for (auto _ : state) {
    double p = processCpuSeconds(), t = threadCpuSeconds();
    director->mainLoop();
    glFinish();
    engine.push_back(processCpuSeconds() - p);
    engineThread.push_back(threadCpuSeconds() - t);
    pacer.wait();
    p = processCpuSeconds();
    glfwPollEvents();
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glfwSwapBuffers(window);
    glFinish();
    floor.push_back(processCpuSeconds() - p);
    pacer.wait();
  }
  GL::invalidateStateCache();
  reportCpu(state, "", engine);
  reportCpu(state, "thread_", engineThread);
  reportCpu(state, "floor_", floor);
  // Shares of one core at 60 frames a second.
  state.counters["core_pct"] = mean(engine) * 60 * 100;
  state.counters["floor_core_pct"] = mean(floor) * 60 * 100;
  state.counters["x_floor"] = mean(floor) > 0 ? mean(engine) / mean(floor) : 0;
  state.counters["batches"] = batches;
  state.counters["vertices"] = vertices;
  director->replaceScene(w.scene);
  director->mainLoop();
}
BENCHMARK(BM_IdleSampleTable)->ArgName("loaded")->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMicrosecond);

// The text nodes of the text fallback test (three labels, two menu items, three edit boxes and
// three text fields), in Chinese or in Latin text: the engine thread's CPU from making them to
// their first frame drawn. Each scene takes a font size of its own, so its glyphs are new.
struct TextScene {
  const char* label[3];
  const char* item[2];
  const char* input[3];
};
const TextScene kChinese{{"斗地主", "癞子斗地主", "掼蛋"}, {"开始游戏", "再来一局"}, {"输入名字", "房间号", "密码"}};
const TextScene kLatin{{"DouDiZhu", "LaiZi DDZ", "GuanDan"}, {"Start game", "Play again"}, {"Your name", "Room no", "Password"}};

void buildTextScene(const TextScene& texts, int size) {
  Director* director = Director::getInstance();
  Scene* scene = Scene::create();
  for (int i = 0; i < 3; ++i) {
    Label* label = Label::createWithTTF(texts.label[i], kTableFont, static_cast<float>(size));
    label->setPosition(480, static_cast<float>(80 + 40 * i));
    scene->addChild(label);
  }
  MenuItemFont::setFontSize(size);
  for (int i = 0; i < 2; ++i) {
    MenuItemFont* item = MenuItemFont::create(texts.item[i]);
    item->setPosition(480, static_cast<float>(220 + 40 * i));
    scene->addChild(item);
  }
  for (int i = 0; i < 3; ++i) {
    ui::EditBox* box = ui::EditBox::create(Size(240, 40));
    if (i == 0) box->setText(texts.input[i]); else box->setPlaceHolder(texts.input[i]);
    box->setPosition(Vec2(200, static_cast<float>(320 + 50 * i)));
    scene->addChild(box);
    ui::TextField* field = ui::TextField::create();
    field->setContentSize(Size(240, 40));
    if (i == 0) field->setString(texts.input[i]); else field->setPlaceHolder(texts.input[i]);
    field->setPosition(Vec2(600, static_cast<float>(320 + 50 * i)));
    scene->addChild(field);
  }
  director->replaceScene(scene);
  director->mainLoop();
  director->mainLoop();  // the replaced scene enters at the next frame's start
  glFinish();
}

const char* const kFiguresMark = "text scene figures: ";

// The child of BM_TextSceneFirstFrame: opens the window, draws the scene once and prints its
// engine thread's CPU, the process's CPU (every thread) and the monotonic clock at the end.
int textSceneChild(const char* which) {
  GLViewImpl* view = GLViewImpl::createWithRect("text scene", Rect(0.f, 0.f, 960.f, 640.f), 1.f);
  if (!view) return 2;
  Director::getInstance()->setOpenGLView(view);
  buildTextScene(std::strcmp(which, "chinese") == 0 ? kChinese : kLatin, 30);
  // Marked: the engine's own lines (a retried connection to the display) share the stream.
  std::printf("%s%.9f %.9f %.9f\n", kFiguresMark, threadCpuSeconds(), processCpuSeconds(), monotonicSeconds());
  std::fflush(stdout);
  std::_Exit(0);  // the figures are out; tearing the window down is not part of them
}

struct ChildFigures {
  double thread = 0, process = 0, wall = 0;
  bool ok = false;
};

ChildFigures runTextSceneChild(const char* which) {
  ChildFigures out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string exe = "/proc/self/exe", flag = std::string("--text-scene=") + which;
  char* argv[] = {exe.data(), flag.data(), nullptr};
  pid_t pid = -1;
  const double start = monotonicSeconds();
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  if (spawned != 0) return out;
  int status = 0;
  waitpid(pid, &status, 0);
  double end = 0;
  const std::size_t mark = text.find(kFiguresMark);
  if (mark != std::string::npos &&
      std::sscanf(text.c_str() + mark + std::strlen(kFiguresMark), "%lf %lf %lf", &out.thread, &out.process, &end) == 3 &&
      WIFEXITED(status) &&
      WEXITSTATUS(status) == 0) {
    out.wall = end - start;
    out.ok = true;
  } else if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "the %s text scene process ended by signal %d\n", which, WTERMSIG(status));
  } else {
    std::fprintf(stderr, "the %s text scene process exited with %d, printing \"%s\"\n", which,
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.c_str());
  }
  return out;
}

// The scene of Chinese text and the scene of Latin text, each drawn once by a fresh process of its
// own, in turn (the order swapping each time), counted from the process's start: so the Chinese
// side pays for everything its first frame needs (the system's font list, the fallback fonts'
// order, opening the font with Chinese). x_latin is the Chinese processes' mean engine-thread CPU
// over the Latin ones'; process_x_latin and wall_x_latin the same for the process's CPU and for
// the time from the spawn to the frame drawn.
void BM_TextSceneFirstFrame(benchmark::State& state) {
  netbench::BackgroundLoad load(state.range(0) != 0);
  std::vector<double> chinese, latin, chineseProcess, latinProcess, chineseWall, latinWall;
  bool first = true;
  for (auto _ : state) {
    ChildFigures c, l;
    if (first) {
      c = runTextSceneChild("chinese");
      l = runTextSceneChild("latin");
    } else {
      l = runTextSceneChild("latin");
      c = runTextSceneChild("chinese");
    }
    first = !first;
    if (!c.ok || !l.ok) {
      state.SkipWithError("a text scene process failed (needs an X server with GL)");
      return;
    }
    chinese.push_back(c.thread);
    latin.push_back(l.thread);
    chineseProcess.push_back(c.process);
    latinProcess.push_back(l.process);
    chineseWall.push_back(c.wall);
    latinWall.push_back(l.wall);
  }
  reportCpu(state, "chinese_", chinese);
  reportCpu(state, "latin_", latin);
  reportCpu(state, "chinese_process_", chineseProcess);
  reportCpu(state, "latin_process_", latinProcess);
  state.counters["chinese_wall_mean_us"] = mean(chineseWall) * 1e6;
  state.counters["latin_wall_mean_us"] = mean(latinWall) * 1e6;
  state.counters["x_latin"] = mean(latin) > 0 ? mean(chinese) / mean(latin) : 0;
  state.counters["process_x_latin"] = mean(latinProcess) > 0 ? mean(chineseProcess) / mean(latinProcess) : 0;
  state.counters["wall_x_latin"] = mean(latinWall) > 0 ? mean(chineseWall) / mean(latinWall) : 0;
}
BENCHMARK(BM_TextSceneFirstFrame)->ArgName("loaded")->Arg(0)->Arg(1)->Iterations(12)->Unit(benchmark::kMillisecond);

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
  } else {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
  }
  out += static_cast<char>(0x80 | (c & 0x3f));
  return out;
}

// 60 characters a frame, three lines of 20, the frame's own slice of 3,000 distinct characters.
std::string chineseFrame(char32_t first, int frame) {
  std::string text;
  for (int i = 0; i < 60; ++i) {
    if (i > 0 && i % 20 == 0) text += "\n";
    text += utf8(first + static_cast<char32_t>(frame * 60 + i));
  }
  return text;
}

// A label in a font without Chinese (the characters come from a system font) whose text changes
// every frame through 3,000 distinct characters, then the same 50 frames again once they are
// drawn, each frame timed to its end (glFinish): the engine thread's CPU, and the process's
// (new_process_, cached_process_: the GL driver's threads too). Each row has a font size of its own (a new atlas, which grows as the glyphs come) and
// characters of its own: the loaded row takes the next 3,000.
void BM_ChineseLabelEveryFrame(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("needs an X server with GL");
    return;
  }
  Director* director = Director::getInstance();
  const bool loaded = state.range(0) != 0;
  const char32_t first = loaded ? 0x4e00 + 3000 : 0x4e00;
  Scene* scene = Scene::create();
  // The fallback fonts are sorted and opened once per process, before the row: a character of
  // another size, drawn untimed.
  scene->addChild(Label::createWithTTF(utf8(0x9fa0), kTableFont, 13));
  Label* label = Label::createWithTTF("", kTableFont, loaded ? 21 : 20);
  label->setPosition(480, 320);
  scene->addChild(label);
  director->replaceScene(scene);
  director->mainLoop();
  netbench::BackgroundLoad load(loaded);
  std::vector<double> fresh, cached, freshProcess, cachedProcess;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass)
      for (int f = 0; f < 50; ++f) {
        const std::string text = chineseFrame(first, f);
        const double t = threadCpuSeconds(), p = processCpuSeconds();
        label->setString(text);
        director->mainLoop();
        glFinish();  // the frame is drawn
        (pass == 0 ? fresh : cached).push_back(threadCpuSeconds() - t);
        (pass == 0 ? freshProcess : cachedProcess).push_back(processCpuSeconds() - p);
      }
  }
  reportCpu(state, "new_", fresh);
  reportCpu(state, "cached_", cached);
  reportCpu(state, "new_process_", freshProcess);
  reportCpu(state, "cached_process_", cachedProcess);
  state.counters["new_over_cached_median_ms"] =
      (netbench::tailOf(fresh).median - netbench::tailOf(cached).median) * 1e3;
  director->replaceScene(w.scene);
  director->mainLoop();
}
BENCHMARK(BM_ChineseLabelEveryFrame)->ArgName("loaded")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], "--text-scene=", 13) == 0) return textSceneChild(argv[1] + 13);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
