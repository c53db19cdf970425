SET statement_timeout = 0;
SET client_encoding = 'UTF8';

CREATE TABLE public.users (
    id bigint NOT NULL,
    email character varying NOT NULL,
    created_at timestamp(6) without time zone NOT NULL,
    updated_at timestamp(6) without time zone NOT NULL
);

CREATE TABLE public.events (
    id bigint NOT NULL,
    user_id bigint,
    "order" integer,
    created_at timestamp(6) without time zone NOT NULL,
    CONSTRAINT events_order_positive CHECK ("order" > 0)
)
PARTITION BY RANGE (created_at);

CREATE TABLE public.events_2024 (
    id bigint NOT NULL,
    user_id bigint
)
INHERITS (public.events);

CREATE TABLE public.people (
    id bigint NOT NULL,
    user_id bigint,
    first_name character varying,
    last_name character varying
);

CREATE TABLE IF NOT EXISTS public.orders (
    id bigint NOT NULL,
    user_id bigint NOT NULL,
    PRIMARY KEY (id)
);

CREATE TABLE public.line_items (
    id bigint NOT NULL,
    order_id bigint NOT NULL,
    price integer,
    quantity integer DEFAULT 1
) WITH (fillfactor = 90);

CREATE TABLE public.schema_migrations (
    version character varying NOT NULL
);

ALTER TABLE ONLY public.orders
    ADD CONSTRAINT fk_rails_orders_user FOREIGN KEY (user_id) REFERENCES public.users(id);

ALTER TABLE ONLY public.people
    ADD CONSTRAINT fk_rails_people_user FOREIGN KEY (user_id) REFERENCES public.users(id);

ALTER TABLE ONLY public.line_items
    ADD CONSTRAINT fk_rails_line_items_order FOREIGN KEY (order_id) REFERENCES public.orders(id);

ALTER TABLE ONLY public.events
    ADD CONSTRAINT fk_rails_events_user FOREIGN KEY (user_id) REFERENCES public.users(id);

INSERT INTO "schema_migrations" (version) VALUES
('20240101000000');
