from pydantic import BaseModel


class OAuthResponse(BaseModel):
    token: str

    def bearer(self):
        return "Bearer " + self.token


# Really dead: nothing names it.
class LegacyTokenResponse(BaseModel):
    token: str


def exchange(raw):
    return OAuthResponse.model_validate_json(raw).bearer()
