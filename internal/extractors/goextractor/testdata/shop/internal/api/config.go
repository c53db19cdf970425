package api

import "sync"

type Config struct {
	Addr string
}

var (
	once sync.Once
	cfg  *Config
)

func loadConfig() *Config {
	return &Config{Addr: ":8080"}
}

func Settings() *Config {
	once.Do(func() { cfg = loadConfig() })
	return cfg
}
