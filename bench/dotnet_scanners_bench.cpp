// The Razor, XAML, VB.NET and F# scanners of the .NET extractor over
// generated files: for each scanner an ordinary file and the adversarial
// shapes that would make a rescanning reader quadratic, each written at
// 5 MB and at 10 MB and scanned in this process, best of N (default 3).
// Times are the scanning thread's processor time. One line per case: the
// rate at both sizes (goal 20 MB/s or more on one
// core) and the 10 MB time over the 5 MB time (goal at most 2: linear).
//
//   taskset -c 0 build/bench/tarvo_dotnet_scanners_bench [--repeat N] [--only NAME]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"

namespace {

using namespace tarvo;
using tarvo::dotnetextractor::FactVec;

constexpr size_t kMB = 1000 * 1000;
constexpr double kGoalMBps = 20;
constexpr double kGoalRatio = 2;

// head, then unit(i) for i = 0, 1, … until the text holds size bytes, then
// tail.
std::string scanBenchFill(size_t size, const std::string& head, const std::function<std::string(int)>& unit,
                          const std::string& tail = "") {
  std::string out = head;
  out.reserve(size + 4096);
  for (int i = 0; out.size() + tail.size() < size; ++i) out += unit(i);
  out += tail;
  return out;
}

// --- Razor

// A Blazor component as applications write it: directives, markup with
// component tags, implicit and explicit expressions, control blocks, and a
// code block every few sections.
std::string razorOrdinary(size_t size) {
  const std::string head =
      "@page \"/orders/{id:int}\"\n@using Shop.Domain\n@inject OrderService Orders\n"
      "@inject IStringLocalizer<Orders> L\n@inherits LayoutComponentBase\n@layout MainLayout\n\n";
  return scanBenchFill(size, head, [](int i) {
    const std::string n = std::to_string(i);
    std::string s = "<div class=\"card\">\n  <h2>@L[\"Title\"] @Model.Name" + n + "</h2>\n";
    s += "  <Grid Items=\"@Orders.List\" OnSelect=\"@(e => Select" + n + "(e))\">\n";
    s += "    @foreach (var item in Orders.List)\n    {\n";
    s += "      <Item Value=\"@item\" Total=\"@(item.Price * item.Count)\" />\n    }\n  </Grid>\n";
    s += "  @if (Orders.Count > " + n + ") { <InputText @bind-Value=\"model.Name\" /> }\n";
    s += "  <a href=\"/orders/@item" + n + ".Id\">@Format(item.Total)</a> mail@example.com\n</div>\n";
    if (i % 8 == 7) {
      s += "@code {\n  private int count" + n + ";\n  [Parameter] public string Name" + n + " { get; set; }\n";
      s += "  private void Select" + n + "(object e) { count" + n + "++; Orders.Refresh(); }\n}\n";
    }
    return s;
  });
}

// Openers nothing closes, 100,000 to each 5 MB, spread over text lines.
std::string razorUnclosed(size_t size, const std::string& opener) {
  // 50 bytes a unit: 100,000 units make 5 MB.
  return scanBenchFill(size, "", [&](int) {
    std::string s = "<p>" + opener + "Model.Items[0].Name + Count";
    s.append(50 - s.size() - 1, ' ');
    return s + "\n";
  });
}

// --- XAML

std::string xamlOrdinary(size_t size) {
  const std::string head =
      "<Window x:Class=\"Shop.Views.MainWindow\"\n"
      "    xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\"\n"
      "    xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\"\n"
      "    xmlns:ctl=\"clr-namespace:Shop.Controls\"\n    Loaded=\"Window_Loaded\">\n  <StackPanel>\n";
  return scanBenchFill(
      size, head,
      [](int i) {
        const std::string n = std::to_string(i);
        std::string s = "    <Grid x:Name=\"Row" + n + "\">\n";
        s += "      <Button Click=\"Save" + n + "_Click\" Command=\"{Binding SaveCommand}\" Content=\"Save\"/>\n";
        s += "      <TextBox Text=\"{Binding Order.Customer.Name, Mode=TwoWay, UpdateSourceTrigger=PropertyChanged}\"/>\n";
        s += "      <ctl:RatingBar Value=\"{Binding Items[" + n + "].Rating}\" ValueChanged=\"Rating_Changed\"/>\n";
        s += "      <TextBlock Text=\"{Binding Total, StringFormat={}{0:C}}\" Style=\"{StaticResource Big}\"/>\n";
        s += "    </Grid>\n";
        return s;
      },
      "  </StackPanel>\n</Window>\n");
}

// Elements nested as deep as the size allows, each with a binding.
std::string xamlDeep(size_t size) {
  const std::string head =
      "<Window x:Class=\"Shop.Views.Deep\" xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\"\n"
      "    xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\">\n";
  const std::string open = "<Border Tag=\"{Binding A.B}\">";
  const std::string close = "</Border>";
  const size_t depth = (size - head.size() - 12) / (open.size() + close.size());
  std::string out = head;
  out.reserve(size + 64);
  for (size_t i = 0; i < depth; ++i) out += open;
  for (size_t i = 0; i < depth; ++i) out += close;
  return out + "</Window>\n";
}

// --- VB.NET

std::string vbOrdinary(size_t size) {
  const std::string head = "Imports System.IO\nImports Json = Newtonsoft.Json\n\nNamespace Shop.Core\n";
  return scanBenchFill(
      size, head,
      [](int i) {
        const std::string n = std::to_string(i);
        std::string s = "  ' Orders of batch " + n + "\n  Public Class Order" + n + "\n    Inherits EntityBase\n";
        s += "    Implements IDisposable\n    Private Shared Log As ILogger\n";
        s += "    Public ReadOnly Property Total As Decimal\n      Get\n        Return _total\n      End Get\n"
             "    End Property\n";
        s += "    Public Event Saved As EventHandler\n";
        s += "    Public Async Function Save(path As String) As Task(Of Boolean)\n";
        s += "      Dim w As New StreamWriter(path)\n      For Each item In Items\n";
        s += "        If item.Count > 0 AndAlso item.Price > 0 Then\n          w.WriteLine(item.Name)\n"
             "        ElseIf item.Count < 0 Then\n          Throw New InvalidOperationException(\"bad\")\n"
             "        End If\n      Next\n";
        s += "      Dim text = File.ReadAllText(path) & _\n        \"tail\"\n";
        s += "      Return Await Repository.StoreAsync(Me, \"orders\")\n    End Function\n";
        s += "    Sub Dispose() Implements IDisposable.Dispose\n      While Busy\n        Wait()\n"
             "      End While\n    End Sub\n  End Class\n\n";
        return s;
      },
      "End Namespace\n");
}

// One logical line from the first byte to the last: each physical line
// ends in the explicit continuation.
std::string vbContinued(size_t size) {
  return scanBenchFill(size, "Module Endless\n  Sub Run()\n    Dim total = Start() + _\n", [](int i) {
    return "      Orders.Item(" + std::to_string(i) + ").Price * Count + _\n";
  });
}

// --- F#

std::string fsOrdinary(size_t size) {
  const std::string head = "namespace Shop.Domain\n\nopen System\nopen System.IO\n\n";
  return scanBenchFill(size, head, [](int i) {
    const std::string n = std::to_string(i);
    std::string s = "module Orders" + n + " =\n";
    s += "    type Customer(name: string) =\n        inherit EntityBase()\n";
    s += "        member val Count = 0 with get, set\n";
    s += "        member this.Rename(n) = Customer(n)\n";
    s += "        interface IDisposable with\n            member _.Dispose() = ()\n\n";
    s += "    (* the totals of one batch *)\n";
    s += "    let total (items: Item list) =\n        items |> List.map (fun i -> i.Price) |> List.sum\n\n";
    s += "    let save path order =\n        match order with\n        | Some o when o.Count > 0 ->\n";
    s += "            File.WriteAllText(path, string o)   // stored\n        | _ -> ()\n";
    s += "        for i in 1 .. 3 do\n            printfn \"%d\" i\n\n";
    return s;
  });
}

// A block comment opened on the first line and never closed, over an
// ordinary file.
std::string fsOpenComment(size_t size) { return "(* not closed\n" + fsOrdinary(size - 14); }

struct scanBenchCase {
  const char* name;
  std::string (*make)(size_t);
  FactVec (*scan)(std::string_view, std::string_view);
  const char* path;
};

std::string razorParen(size_t size) { return razorUnclosed(size, "@("); }
std::string razorBrace(size_t size) { return razorUnclosed(size, "@{"); }

// The processor time of this thread: on a shared machine the wall clock
// also counts the time other processes held the core.
double scanBenchCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One scan: its seconds and its facts.
double scanBenchOnce(const scanBenchCase& c, const std::string& text, size_t* facts) {
  const double start = scanBenchCpu();
  FactVec out = c.scan(text, c.path);
  const double s = scanBenchCpu() - start;
  *facts = out.size();
  return s;
}

std::string scanBenchLoad() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tarvo_dotnet_scanners_bench [--repeat N] [--only NAME]\n");
      return 2;
    }
  }
  namespace dn = tarvo::dotnetextractor;
  const scanBenchCase cases[] = {
      {"razor-ordinary", razorOrdinary, dn::razorFacts, "Pages/Orders.razor"},
      {"razor-unclosed-paren", razorParen, dn::razorFacts, "Views/Home/Index.cshtml"},
      {"razor-unclosed-brace", razorBrace, dn::razorFacts, "Views/Home/Index.cshtml"},
      {"xaml-ordinary", xamlOrdinary, dn::xamlFacts, "Views/MainWindow.xaml"},
      {"xaml-deep", xamlDeep, dn::xamlFacts, "Views/Deep.xaml"},
      {"vb-ordinary", vbOrdinary, dn::scanVB, "Core/Orders.vb"},
      {"vb-continued", vbContinued, dn::scanVB, "Core/Endless.vb"},
      {"fsharp-ordinary", fsOrdinary, dn::scanFSharp, "Domain/Orders.fs"},
      {"fsharp-open-comment", fsOpenComment, dn::scanFSharp, "Domain/Open.fs"},
  };
  std::printf("%ld cores online, load %s, thread cpu time, best of %d\n", ::sysconf(_SC_NPROCESSORS_ONLN), scanBenchLoad().c_str(),
              repeat);
  for (const scanBenchCase& c : cases) {
    if (!only.empty() && only != c.name) continue;
    const std::string small = c.make(5 * kMB), large = c.make(10 * kMB);
    size_t facts5 = 0, facts10 = 0;
    // The two sizes in turn, round by round, so that both meet the same
    // load; the best round of each is kept.
    double t5 = 0, t10 = 0;
    for (int r = 0; r < repeat; ++r) {
      const double s5 = scanBenchOnce(c, small, &facts5), s10 = scanBenchOnce(c, large, &facts10);
      t5 = r == 0 ? s5 : std::min(t5, s5);
      t10 = r == 0 ? s10 : std::min(t10, s10);
    }
    const double rate5 = static_cast<double>(small.size()) / kMB / t5;
    const double rate10 = static_cast<double>(large.size()) / kMB / t10;
    const double ratio = t10 / t5;
    const bool met = std::min(rate5, rate10) >= kGoalMBps && ratio <= kGoalRatio;
    std::printf("%-22s 5 MB %7.3f s %6.1f MB/s, 10 MB %7.3f s %6.1f MB/s, 10/5 %.2f, facts %zu/%zu: %s\n", c.name,
                t5, rate5, t10, rate10, ratio, facts5, facts10, met ? "met" : "NOT met");
    std::fflush(stdout);
  }
  std::printf("load after: %s\n", scanBenchLoad().c_str());
  return 0;
}
