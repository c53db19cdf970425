package config

type ExternalFilesConfig struct {
	Root string
}

var config ExternalFilesConfig

func Root() string {
	return config.Root
}

func legacyRoot() string {
	return "/srv"
}
