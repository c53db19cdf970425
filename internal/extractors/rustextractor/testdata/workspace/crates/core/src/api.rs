use axum::{routing::get, Router};

pub fn routes() -> Router {
    Router::new().route("/status", get(status))
}

async fn status() {}
