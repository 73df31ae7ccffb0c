// The value checks live with the picture renderer, which the assistant's page draws with as well.
export * from "../../picture/values";
