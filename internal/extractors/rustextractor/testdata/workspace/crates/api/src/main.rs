extern crate alloc;

mod api;
mod health;
mod models;
mod v1;

use std::io;
use std::collections::{HashMap, HashSet as Set};
use serde::Serialize;
use crate::models::User;
use my_core::*;
use axum::{routing::get, Router};

fn app() -> Router {
    Router::new()
        .nest("/api", v1::routes())
        .nest("/core", api::routes())
        .route("/", get(|| async { "ok" }))
}

#[no_mangle]
pub extern "C" fn tarvo_entry() -> i32 {
    let u = User::new("a");
    u.id as i32
}

#[tokio::main]
async fn main() {
    let app = app();
    axum::serve(app).await;
}

#[tokio::test]
async fn boots() {
    let _ = app();
    helper();
    helper();
}
