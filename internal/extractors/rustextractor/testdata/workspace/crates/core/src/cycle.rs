use axum::{routing::get, Router};

pub fn start() -> Router {
    Router::new().nest("/r", a())
}

fn a() -> Router {
    Router::new().nest("/b", b()).route("/in-a", get(in_a))
}

fn b() -> Router {
    Router::new().nest("/a", a()).route("/in-b", get(in_b))
}

async fn in_a() {}
async fn in_b() {}
