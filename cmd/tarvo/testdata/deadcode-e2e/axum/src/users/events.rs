use serde::Deserialize;
use utoipa::{Modify, OpenApi};

#[derive(Deserialize)]
pub struct InvalidEvent {
    reason: String,
}

#[derive(Deserialize)]
struct Retry {
    after: u64,
}

pub struct SecurityAddon;

impl Modify for SecurityAddon {
    fn modify(&self, _doc: &mut utoipa::openapi::OpenApi) {}
}

#[derive(OpenApi)]
#[openapi(modifiers(&SecurityAddon))]
pub struct ApiDoc;

pub async fn check(client: reqwest::Client) -> String {
    let bad = client.get("/events").send().await.unwrap().json::<InvalidEvent>().await.unwrap();
    let retry: Retry = serde_json::from_str("{}").unwrap();
    format!("{} {}", bad.reason, retry.after)
}

// Really dead: nothing names it.
pub struct StaleEvent {
    at: u64,
}
