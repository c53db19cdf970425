#!/usr/bin/env python3
"""Writes the generated part of the Swift extractor's benchmark corpus: a
seeded iOS monorepo beside the Swift sources of the pinned npm packages.

    generate.py OUT_DIR TARGET_BYTES

The same seed gives the same bytes on every machine. The corpus holds an
XcodeGen project.yml with an application, an app extension, frameworks and
test bundles, SwiftPM feature packages with their Package.swift manifests,
SwiftUI views observing their view models, UIKit view controllers,
URLSession services, endpoint enums with prefixes and switch tables,
request wrappers constructed across files, repositories with loops and
closure iterations, "#if DEBUG" members and a few files of about 1 MB.
Files are written until their sizes reach TARGET_BYTES; then App/Shapes/,
the shapes that once cost a declaration or a call (a nonisolated struct, a
WindowGroup's model container).
"""

import os
import random
import sys

SEED = 20261217
WORDS = ["user", "order", "cart", "item", "profile", "session", "invoice", "report", "note", "task",
         "message", "payment", "address", "review", "product", "catalog", "ticket", "event"]
VERBS = ["get", "post", "put", "patch", "delete"]


def cap(rng, n=2):
    return "".join(w.capitalize() for w in rng.sample(WORDS, n))


class Corpus:
    def __init__(self, out, target):
        self.out = out
        self.target = target
        self.written = 0

    def write(self, rel, text):
        path = os.path.join(self.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = text.encode()
        with open(path, "wb") as f:
            f.write(data)
        self.written += len(data)

    def full(self):
        return self.written >= self.target


def view_file(rng, name, model):
    lines = ["import SwiftUI", "import Core", "", "struct %sView: View {" % name,
             "    @ObservedObject var model: %s" % model,
             "    @EnvironmentObject var session: SessionStore",
             "    @State private var query = \"\"", ""]
    lines += ["    #if DEBUG", "    var debugTitle: String { model.debugDescription() }", "    #endif", ""]
    lines += ["    var body: some View {", "        VStack {"]
    for i in range(rng.randint(6, 14)):
        lines.append("            Text(model.title(at: %d))" % i)
        if rng.random() < 0.4:
            lines.append("            Button(\"Go %d\") { model.select(%d) }" % (i, i))
    lines += ["        }", "        .onAppear { model.load() }", "    }", "}", ""]
    lines += ["final class %s: ObservableObject {" % model, "    @Published var items: [String] = []",
              "    @Published var loading = false", "    private let service: %sService" % name, "",
              "    init(service: %sService) {" % name, "        self.service = service", "    }", "",
              "    func title(at index: Int) -> String { index < items.count ? items[index] : \"\" }",
              "    func select(_ index: Int) { service.track(index) }",
              "    func debugDescription() -> String { \"\\(items.count)\" }", "",
              "    func load() {", "        loading = true", "        service.fetch { [weak self] result in",
              "            guard let self else { return }", "            switch result {",
              "            case .success(let values): self.items = values.map { $0.uppercased() }",
              "            case .failure: self.items = []", "            }", "            self.loading = false",
              "        }", "    }", "}", ""]
    return "\n".join(lines)


def service_file(rng, name, host):
    segs = rng.sample(WORDS, 4)
    lines = ["import Foundation", "", "final class %sService {" % name,
             "    let baseURL = URL(string: \"https://%s\")!" % host, "    private let session = URLSession.shared", ""]
    for seg in segs:
        verb = rng.choice(VERBS).upper()
        lines += ["    func %s(id: String, completion: @escaping (Result<[String], Error>) -> Void) {" % seg,
                  "        var request = URLRequest(url: baseURL.appendingPathComponent(\"%ss/\\(id)\"))" % seg,
                  "        request.httpMethod = \"%s\"" % verb,
                  "        session.dataTask(with: request) { data, _, error in",
                  "            if let error = error { completion(.failure(error)); return }",
                  "            let values = (try? JSONDecoder().decode([String].self, from: data ?? Data())) ?? []",
                  "            completion(.success(values))", "        }.resume()", "    }", ""]
    lines += ["    func fetch(completion: @escaping (Result<[String], Error>) -> Void) {",
              "        %s(id: \"all\", completion: completion)" % segs[0], "    }", "",
              "    func track(_ index: Int) {", "        for attempt in 0..<3 where attempt < index {",
              "            retry(attempt)", "        }", "    }", "",
              "    private func retry(_ attempt: Int) { print(attempt) }", "}", ""]
    return "\n".join(lines)


def endpoint_file(rng, name):
    cases = rng.sample(WORDS, rng.randint(4, 9))
    lines = ["import Foundation", "", "enum %sEndpoint {" % name]
    for c in cases:
        lines.append("    case %s(id: String)" % c)
    lines += ["", "    var urlPrefixComponent: String {", "        return \"/api/\\(APIVersion.v%d)\"" % rng.randint(1, 3),
              "    }", "", "    var path: String {", "        switch self {"]
    for c in cases:
        lines.append("        case .%s(let id): return \"/%ss/\\(id)\"" % (c, c))
    lines += ["        }", "    }", "", "    var method: HTTPMethod {", "        switch self {"]
    for c in cases[: len(cases) // 2]:
        lines.append("        case .%s: return .%s" % (c, rng.choice(VERBS)))
    lines += ["        default: return .get", "        }", "    }", "}", ""]
    return "\n".join(lines)


def call_sites_file(rng, name, n):
    lines = ["import Core", "", "struct %sRequests {" % name]
    for i in range(n):
        seg = rng.choice(WORDS)
        verb = rng.choice(VERBS)
        lines += ["    func call%d() -> APIRequest {" % i,
                  "        return APIRequest(urlPathComponent: \"%ss/%d\", method: .%s)" % (seg, i % 7, verb),
                  "    }"]
    lines += ["}", ""]
    return "\n".join(lines)


def repository_file(rng, name):
    lines = ["import Foundation", "", "protocol %sStoring {" % name, "    func save(_ values: [String])", "}", "",
             "final class %sRepository: %sStoring {" % (name, name), "    private var cache: [String: Int] = [:]",
             "    @Injected var store: %sStore" % name, ""]
    for m in range(rng.randint(5, 12)):
        lines += ["    func work%d(_ values: [String]) -> Int {" % m, "        var total = 0",
                  "        for value in values {", "            if value.isEmpty { continue }",
                  "            while total < %d && cache[value] == nil {" % (m * 10 + 5),
                  "                total += normalize(value)", "            }", "        }",
                  "        values.filter { !$0.isEmpty }.forEach { cache[$0] = total }",
                  "        return total > 0 ? total : work%d(Array(values.dropFirst()))" % m, "    }", ""]
    lines += ["    func save(_ values: [String]) {",
              "        let data = try? Data(contentsOf: URL(fileURLWithPath: \"/tmp/%s\"))" % name.lower(),
              "        _ = data", "    }", "",
              "    private func normalize(_ value: String) -> Int { value.count }", "}", ""]
    return "\n".join(lines)


def controller_file(rng, name):
    lines = ["import UIKit", "", "final class %sViewController: UIViewController {" % name,
             "    private let repository = %sRepository()" % name, "",
             "    override func viewDidLoad() {", "        super.viewDidLoad()", "        configure()", "    }", "",
             "    private func configure() {"]
    for i in range(rng.randint(5, 15)):
        lines.append("        view.addSubview(UILabel(frame: CGRect(x: 0, y: %d, width: 100, height: 20)))" % (i * 20))
    lines += ["        _ = repository.work0([\"a\", \"b\"])", "    }", "}", ""]
    return "\n".join(lines)


def big_file(rng, n):
    lines = ["import Foundation", "", "enum Generated%d {" % n]
    i = 0
    size = 0
    while size < 1_000_000:
        line = "    static let value%d = Model%d(name: \"v%d\", items: [Item(id: %d), Item(id: %d)], urlPathComponent: \"x\")" % (
            i, i % 50, i, i, i + 1)
        lines.append(line)
        size += len(line) + 1
        i += 1
    lines += ["}", ""]
    return "\n".join(lines)


def manifest(pkg, targets):
    lines = ["// swift-tools-version:5.9", "import PackageDescription", "", "let package = Package(",
             "    name: \"%s\"," % pkg, "    dependencies: [",
             "        .package(url: \"https://github.com/apple/swift-log.git\", from: \"1.5.0\"),", "    ],",
             "    targets: ["]
    for t in targets:
        lines.append("        .target(name: \"%s\", dependencies: [\"%sCore\", .product(name: \"Logging\", package: \"swift-log\")])," % (t, pkg))
        lines.append("        .testTarget(name: \"%sTests\", dependencies: [\"%s\"])," % (t, t))
    lines.append("        .target(name: \"%sCore\")," % pkg)
    lines += ["    ]", ")", ""]
    return "\n".join(lines)


# Shapes that once cost a declaration or a call, written once after the
# seeded files (no draw of the seed, so those keep their bytes): a
# nonisolated struct of lets whose methods compare with a member, bind a
# switch expression and interpolate, and a scene whose WindowGroup gives a
# model container.
SHAPES = {
    "App/Shapes/Reading.swift": """import Foundation

enum ReadingKind { case member, other }

nonisolated struct Reading {
    let kind: ReadingKind
    let value: Double
    let label: String

    func describe() -> String {
        if kind == .member {
            return "member \\(label)"
        }
        let v = switch kind {
        case .member: value
        case .other: -value
        }
        return "\\(label): \\(v)"
    }

    func doubled() -> Double {
        let twice = value * 2
        return twice
    }
}
""",
    "App/Shapes/ShapesApp.swift": """import SwiftUI
import SwiftData

struct ShapesRootView: View {
    var body: some View { Text("shapes") }
}

struct ShapesApp: App {
    var body: some Scene {
        WindowGroup { ShapesRootView() }.modelContainer(for: Reading.self)
    }
}
""",
}


def main():
    out, target = sys.argv[1], int(sys.argv[2])
    rng = random.Random(SEED)
    c = Corpus(out, target)
    c.write("App/Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict></dict></plist>\n")
    c.write("Core/APIRequest.swift", "\n".join([
        "import Foundation", "", "public struct APIRequest {", "    let urlPathComponent: String",
        "    let urlPrefixComponent = \"/api/v2\"", "    var method: HTTPMethod = .get", "}", "",
        "public enum HTTPMethod: String { case get, post, put, patch, delete }", "",
        "public enum APIVersion {\n    public static let v1 = \"v1\"\n    public static let v2 = \"v2\"\n    public static let v3 = \"v3\"\n}",
        "", "public final class SessionStore: ObservableObject {}", ""]))
    projects = ["targets:", "  App:", "    type: application", "    sources:", "      - path: App",
                "        excludes: [\"*.md\"]", "    dependencies:", "      - target: Core", "      - sdk: UIKit.framework",
                "  Widgets:", "    type: app-extension", "    sources: [Widgets]", "  Core:", "    type: framework",
                "    sources: [Core]", "  CoreTests:", "    type: bundle.unit-test", "    sources: [CoreTests]",
                "    dependencies:", "      - target: Core", ""]
    c.write("project.yml", "\n".join(projects))
    n = 0
    big = 0
    while not c.full():
        feature = "Feature%d" % (n // 40)
        name = cap(rng) + str(n)
        area = rng.choice(["App/Screens", "App/Flows", "Widgets", "Core/Services"])
        kind = n % 7
        if kind == 0:
            c.write("%s/%s/%sView.swift" % (area, feature, name), view_file(rng, name, name + "Model"))
        elif kind == 1:
            c.write("%s/%s/%sService.swift" % (area, feature, name), service_file(rng, name, "api%d.example.com" % (n % 5)))
        elif kind == 2:
            c.write("%s/%s/%sEndpoint.swift" % (area, feature, name), endpoint_file(rng, name))
        elif kind == 3:
            c.write("%s/%s/%sRequests.swift" % (area, feature, name), call_sites_file(rng, name, rng.randint(5, 20)))
        elif kind == 4:
            c.write("Packages/%s/Sources/%s/%sRepository.swift" % (feature, feature, name), repository_file(rng, name))
        elif kind == 5:
            c.write("App/Controllers/%s/%sViewController.swift" % (feature, name), controller_file(rng, name))
        else:
            c.write("CoreTests/%s/%sTests.swift" % (feature, name),
                    "import XCTest\n@testable import Core\n\nfinal class %sTests: XCTestCase {\n    func testIt() { XCTAssertTrue(true) }\n}\n" % name)
        if n % 40 == 0:
            c.write("Packages/%s/Package.swift" % feature, manifest(feature, [feature]))
        if n % 800 == 400 and big < 3:
            c.write("Core/Generated/Generated%d.swift" % big, big_file(rng, big))
            big += 1
        n += 1
    for rel, text in SHAPES.items():
        c.write(rel, text)


if __name__ == "__main__":
    main()
