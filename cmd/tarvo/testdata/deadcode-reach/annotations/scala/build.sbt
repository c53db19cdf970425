name := "tools"
