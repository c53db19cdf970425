pub mod events;

use axum::Json;
use serde::Deserialize;

#[derive(Deserialize)]
pub struct UserBody<T> {
    user: T,
}

#[derive(Deserialize)]
pub struct NewUser {
    username: String,
}

pub async fn create_user(Json(req): Json<UserBody<NewUser>>) -> String {
    req.user.username
}

// Only the tests call it.
pub fn normalise_name(raw: &str) -> String {
    raw.to_lowercase()
}

#[cfg(test)]
mod tests;

// Really dead: nothing names it.
fn hash_password_legacy(raw: &str) -> String {
    raw.to_string()
}
