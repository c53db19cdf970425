use axum::{routing::get, Router};

pub fn routes() -> Router {
    Router::new().route("/admin", get(admin))
}

async fn admin() {}
