import SwiftUI

struct SnippetView: View {
    var body: some View { Text("snippet") }
}

func snippetHelper() -> Int { 1 }
