use axum::{routing::get, Router};

pub fn app() -> Router {
    Router::new().route("/jobs", get(jobs))
}

async fn jobs() {}
