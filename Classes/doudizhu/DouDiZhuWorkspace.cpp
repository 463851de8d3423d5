// The decisions' working memory, pooled per thread. A first touch of a fresh page costs far more
// than the work a decision does on it, and a game makes a new rules object for every deal: so the
// memory an object goes away with waits, already touched, for the next object on its thread.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"

namespace GAME_LOGIC_DOUDIZHU {

namespace {

constexpr std::size_t kSpareWorkspaces = 2;
constexpr std::size_t kSpareStates = kMaxCards + 1;  // the deepest one search goes
thread_local bool t_sparesGone = false;

}  // namespace

struct CDouDiZhuGameLogic::Workspace {
  struct Tables {
    LookAheadMemo memo;
    OutCardTypeResultSet scratch;
    OutCardTypeResultSet robot[kRobotTableCount];
  };
  // Zero-filled: generation 0 marks every memo slot empty and every table's counts are clear,
  // and the system hands out zero pages without touching them until a decision does.
  Tables* tables = static_cast<Tables*>(std::calloc(1, sizeof(Tables)));
  // Look-ahead records that the objects using this workspace left behind.
  std::vector<std::unique_ptr<SearchState>> spareStates;

  Workspace() {
    if (!tables) throw std::bad_alloc();
    spareStates.reserve(kSpareStates);  // giving back, in destructors, never allocates
  }
  ~Workspace() { std::free(tables); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
};

std::size_t CDouDiZhuGameLogic::WorkspaceBytes() {
  return sizeof(Workspace) + sizeof(Workspace::Tables) + kSpareStates * sizeof(SearchState);
}

struct CDouDiZhuGameLogic::ThreadSpares {
  std::vector<Workspace*> workspaces;
  ThreadSpares() { workspaces.reserve(kSpareWorkspaces); }
  ~ThreadSpares() {
    t_sparesGone = true;  // objects that outlive the thread's spares free their own memory
    for (Workspace* workspace : workspaces) delete workspace;
  }
};

CDouDiZhuGameLogic::ThreadSpares* CDouDiZhuGameLogic::Spares() {
  if (t_sparesGone) return nullptr;
  thread_local ThreadSpares spares;
  return &spares;
}

void CDouDiZhuGameLogic::PrepareThreadWorkspace() {
  thread_local bool prepared = false;
  if (prepared) return;
  prepared = true;
  ThreadSpares* spares = Spares();
  if (!spares || !spares->workspaces.empty()) return;
  auto workspace = std::make_unique<Workspace>();
  // Zeros written over the zero pages: the same contents, now in memory of this process's own.
  std::memset(workspace->tables, 0, sizeof(Workspace::Tables));
  while (workspace->spareStates.size() < kSpareStates)
    workspace->spareStates.push_back(std::make_unique<SearchState>());
  spares->workspaces.push_back(workspace.release());
}

CDouDiZhuGameLogic::Workspace& CDouDiZhuGameLogic::Work() const {
  if (!m_Workspace) {
    ThreadSpares* spares = Spares();
    if (spares && !spares->workspaces.empty()) {
      Workspace* workspace = spares->workspaces.back();
      spares->workspaces.pop_back();
      // As a new object's tables: counts clear (only the memo's generation carries over).
      workspace->tables->scratch.ClearCounts();
      for (OutCardTypeResultSet& table : workspace->tables->robot) table.ClearCounts();
      m_Workspace.reset(workspace);
    } else {
      m_Workspace.reset(new Workspace);
    }
  }
  return *m_Workspace;
}

void CDouDiZhuGameLogic::WorkspaceReturn::operator()(Workspace* workspace) const {
  if (!workspace) return;
  ThreadSpares* spares = Spares();
  if (spares && spares->workspaces.size() < kSpareWorkspaces) {
    spares->workspaces.push_back(workspace);
    return;
  }
  delete workspace;
}

void CDouDiZhuGameLogic::BeginDecision() {
  m_ActiveMemo = nullptr;
  if (!m_MemoEnabled) return;
  // The workspace may have served other objects: their entries carry older generations.
  LookAheadMemo& memo = Work().tables->memo;  // zeroed when made: generation 0 is no entry
  if (++memo.generation == 0) {
    std::memset(&memo, 0, sizeof memo);
    memo.generation = 1;
  }
  m_ActiveMemo = &memo;
}

OutCardTypeResultSet& CDouDiZhuGameLogic::Scratch() const { return Work().tables->scratch; }

OutCardTypeResultSet& CDouDiZhuGameLogic::RobotTable(int index) {
  return Work().tables->robot[index];
}

std::unique_ptr<SearchState> CDouDiZhuGameLogic::TakeSpareSearchState() {
  std::vector<std::unique_ptr<SearchState>>& spares = Work().spareStates;
  if (spares.empty()) return nullptr;
  std::unique_ptr<SearchState> record = std::move(spares.back());
  spares.pop_back();
  return record;
}

void CDouDiZhuGameLogic::GiveBackSearchStates(std::vector<std::unique_ptr<SearchState>>& records) {
  for (auto& record : records)
    if (m_Workspace && m_Workspace->spareStates.size() < kSpareStates)
      m_Workspace->spareStates.push_back(std::move(record));
  records.clear();
}

}  // namespace GAME_LOGIC_DOUDIZHU
