// swift-tools-version:5.7
import PackageDescription

let package = Package(
    name: "App",
    targets: [.executableTarget(name: "App", path: "Sources/App")]
)
