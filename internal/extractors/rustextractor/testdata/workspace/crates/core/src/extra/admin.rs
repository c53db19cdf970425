use axum::{routing::get, Router};

pub fn routes() -> Router {
    Router::new().route("/extra-admin", get(extra_admin))
}

async fn extra_admin() {}
