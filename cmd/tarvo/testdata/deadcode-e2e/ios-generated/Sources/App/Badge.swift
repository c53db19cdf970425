import Foundation

// Dead: nothing formats a badge.
func formatStaleBadge() -> String { return "" }
