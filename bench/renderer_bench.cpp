// One frame of 500 sprites from one texture and 50 ten-character labels, drawn through the
// engine (visit, queue, batching, GL), against a bare GL loop that streams and draws the same
// number of quads with the same program and textures. Needs an X server (DISPLAY).
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/Director.h"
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

}  // namespace

BENCHMARK_MAIN();
