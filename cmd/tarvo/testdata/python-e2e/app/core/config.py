class Settings:
    API_V1 = "/api/v1"


settings = Settings()


def get_settings():
    return settings
